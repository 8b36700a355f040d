// Global values: two named stores a program keeps for the life of its VM,
// outside any variable. PUTGLBVALUE/GETGLBVALUE keep texts; PUTGLBVARS/
// GETGLBVARS keep lists of values. __DELETRMT drops an entry of the VM's
// remote-memory table, which no built-in fills.
//
// Every VM has stores of its own (a worker VM starts with none of its
// parent's entries). Names are compared byte for byte.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vm/native.h"
#include "support/name_map.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


using support::NameMap;

// Each store has its own lock, held for the one read or write of a call and
// never together with the other, so no call can wait on itself.
struct GlobalValueStore {
    std::mutex singleMu;
    NameMap<std::string> single;
    std::mutex multiMu;
    NameMap<std::vector<Value>> multi;
    NameMap<std::vector<Value>> remoteMemory;  // only ever emptied
};

GlobalValueStore& store(VM& vm) { return vm.extension<GlobalValueStore>(); }

// PUTGLBVALUE(name, value): keeps the value's text form; Nil.
Answer putGlbValue(VM& vm, Args args) {
    std::string name = getArg(args, 0).string();
    std::string text = getArg(args, 1).string();
    GlobalValueStore& s = store(vm);
    std::lock_guard lock(s.singleMu);
    s.single.insert_or_assign(std::move(name), std::move(text));
    return Value();
}

// GETGLBVALUE(name): the stored text, or the empty string.
Answer getGlbValue(VM& vm, Args args) {
    std::string name = getArg(args, 0).string();
    GlobalValueStore& s = store(vm);
    std::lock_guard lock(s.singleMu);
    auto it = s.single.find(name);
    return it == s.single.end() ? runtime::newString("") : runtime::newString(it->second);
}

// PUTGLBVARS(name, values...): keeps the list of values, by reference (a
// stored array is the caller's array). Code blocks and objects are kept as
// they are; the list may be empty.
Answer putGlbVars(VM& vm, Args args) {
    std::string name = getArg(args, 0).string();
    std::vector<Value> list;
    if (args.size() > 1) {
        list.reserve(args.size() - 1);
        for (size_t i = 1; i < args.size(); ++i) list.push_back(args[i].isNil() ? Value() : args[i]);
    }
    GlobalValueStore& s = store(vm);
    std::lock_guard lock(s.multiMu);
    s.multi.insert_or_assign(std::move(name), std::move(list));
    return Value();
}

// GETGLBVARS(name, aOut): .T. when a list is stored under the name. When
// aOut is an array its elements become the stored values (shared, not
// copied); otherwise nothing is handed back.
Answer getGlbVars(VM& vm, Args args) {
    std::string name = getArg(args, 0).string();
    const Value& out = getArg(args, 1);
    GlobalValueStore& s = store(vm);
    std::vector<Value> previous;  // released after the lock
    {
        std::lock_guard lock(s.multiMu);
        auto it = s.multi.find(name);
        if (it == s.multi.end()) return Value::logical(false);
        if (out.isArray()) {
            // Copy first: the out array may itself be one of the stored values.
            std::vector<Value> values = it->second;
            previous.swap(out.asArray().elements);
            out.asArray().elements = std::move(values);
        }
    }
    return Value::logical(true);
}

// __DELETRMT(name): drops the name's remote-memory entry; Nil.
Answer deleteRemote(VM& vm, Args args) {
    const Value& arg = getArg(args, 0);
    std::string name = arg.isString() ? std::string(arg.stringView()) : arg.string();
    store(vm).remoteMemory.erase(name);
    return Value();
}


}  // namespace

constexpr NativeEntry kGlobalValueEntries[] = {
    {"__DELETRMT", deleteRemote},
    {"GETGLBVALUE", getGlbValue},
    {"PUTGLBVALUE", putGlbValue},
    {"GETGLBVARS", getGlbVars},
    {"PUTGLBVARS", putGlbVars},
};

constinit const NativeFamily kGlobalValueFamily{"lib/global_values.cpp", kGlobalValueEntries};

}  // namespace morlac::lib
