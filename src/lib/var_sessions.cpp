// The Var* session store: named sessions, each holding single values (x)
// and arrays (a) under text keys, with keys that can be locked for a
// transaction.
//
// The store belongs to one VM and starts empty in every worker. One lock
// covers the sessions and everything in them; every built-in holds it for
// its whole run, deep copies included. Key locks have no owner and never
// wait: a locked key is refused at once, to its locker too, so a
// single-threaded program cannot deadlock on them. Every built-in answers a
// logical and none fails.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vm/native.h"
#include "support/name_map.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::ArrayData;
using runtime::Ref;
using runtime::Value;

namespace {


using support::NameMap;

struct VarSession {
    NameMap<Value> x;  // the caller's values themselves, shared
    NameMap<Value> a;  // private deep copies of the caller's arrays
    std::unordered_set<std::string, support::NameHash, std::equal_to<>> locked;  // one name covers x and a
};

struct VarSessionStore {
    std::mutex mu;
    NameMap<VarSession> sessions;
};

Value yes() { return Value::logical(true); }
Value no() { return Value::logical(false); }

// A new array holding a deep copy of source: every array reached through it
// is copied once, so an array met twice yields one copy met twice, and the
// copy shares nothing mutable with the source. Iterative, so nesting depth
// cannot exhaust the stack.
// NOTE: an element that leads back to an array still being copied (a cycle)
// becomes Nil; copying the cycle would make a reference loop that is never
// freed.
Value deepCopy(const ArrayData& source) {
    struct Pending {
        const ArrayData* from;
        ArrayData* to;
        size_t next;
    };
    Ref<ArrayData> root = Ref<ArrayData>::adopt(new ArrayData());
    root->elements.reserve(source.elements.size());
    std::unordered_map<const ArrayData*, ArrayData*> copies;
    std::unordered_set<const ArrayData*> inProgress;
    std::vector<Pending> work;
    copies.emplace(&source, root.get());
    inProgress.insert(&source);
    work.push_back({&source, root.get(), 0});
    while (!work.empty()) {
        Pending& top = work.back();
        if (top.next == top.from->elements.size()) {
            inProgress.erase(top.from);
            work.pop_back();
            continue;
        }
        const Value& element = top.from->elements[top.next++].deref();
        if (!element.isArray()) {
            top.to->elements.push_back(element);
            continue;
        }
        const ArrayData* inner = &element.asArray();
        if (inProgress.count(inner)) {
            top.to->elements.push_back(Value());
            continue;
        }
        if (auto done = copies.find(inner); done != copies.end()) {
            top.to->elements.push_back(Value(Ref<ArrayData>::retain(done->second)));
            continue;
        }
        Ref<ArrayData> copy = Ref<ArrayData>::adopt(new ArrayData());
        copy->elements.reserve(inner->elements.size());
        ArrayData* raw = copy.get();
        top.to->elements.push_back(Value(std::move(copy)));
        copies.emplace(inner, raw);
        inProgress.insert(inner);
        work.push_back({inner, raw, 0});  // invalidates top
    }
    return Value(std::move(root));
}

// The out-parameter write: when argument `position` is an array, its
// elements become a deep copy of value's elements (value an array) or the
// single element value, shared. Anything else receives nothing.
void writeVarOut(Args args, size_t position, const Value& value) {
    if (position >= args.size() || !args[position].isArray()) return;
    ArrayData& out = args[position].asArray();
    std::vector<Value> elements;
    if (value.isArray()) {
        elements = std::move(deepCopy(value.asArray()).asArray().elements);
    } else {
        elements.push_back(value);
    }
    out.elements.swap(elements);  // the old elements go when `elements` does
}

// The pair fill: the array at `position` (when it is one) receives one
// {key, value} pair per entry, values shared with the store.
void fillPairs(Args args, size_t position, const NameMap<Value>& entries) {
    if (position >= args.size() || !args[position].isArray()) return;
    std::vector<Value> pairs;
    pairs.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        pairs.push_back(runtime::newArray({runtime::newString(key), value}));
    }
    args[position].asArray().elements.swap(pairs);
}

// Runs work(session, key) under the store's lock on the session named by
// argument 0, with argument 1's text as the key; .F. without a session, and
// for a locked key when honourLock is set.
template <class Work>
Answer withSession(VM& vm, Args args, bool honourLock, Work work) {
    std::string id = getArg(args, 0).string();
    std::string key = getArg(args, 1).string();
    VarSessionStore& store = vm.extension<VarSessionStore>();
    std::lock_guard lock(store.mu);
    auto it = store.sessions.find(id);
    if (it == store.sessions.end()) return no();
    VarSession& session = it->second;
    if (honourLock && session.locked.count(key)) return no();
    return Value::logical(work(session, key));
}

// Argument 2 (or the given one) as stored in x: Nil when missing.
Value valueArg(Args args, size_t i) {
    const Value& v = getArg(args, i);
    return v.isNil() ? Value() : v;
}

// --- sessions ---------------------------------------------------------------

Answer varSetUid(VM& vm, Args args) {
    std::string id = getArg(args, 0).string();
    VarSessionStore& store = vm.extension<VarSessionStore>();
    std::lock_guard lock(store.mu);
    if (store.sessions.try_emplace(std::move(id)).second) return yes();
    return Value::logical(getArg(args, 1).isTruthy());
}

Answer varIsUid(VM& vm, Args args) {
    std::string id = getArg(args, 0).string();
    VarSessionStore& store = vm.extension<VarSessionStore>();
    std::lock_guard lock(store.mu);
    return Value::logical(store.sessions.count(id) != 0);
}

Answer varClean(VM& vm, Args args) {
    std::string id = getArg(args, 0).string();
    VarSessionStore& store = vm.extension<VarSessionStore>();
    VarSession dropped;  // its values are released after the lock
    {
        std::lock_guard lock(store.mu);
        auto it = store.sessions.find(id);
        if (it == store.sessions.end()) return no();
        dropped = std::move(it->second);
        store.sessions.erase(it);
    }
    return yes();
}

Answer varCleanX(VM& vm, Args args) {
    return withSession(vm, args, false, [](VarSession& s, const std::string&) {
        s.x.clear();
        return true;
    });
}

Answer varCleanA(VM& vm, Args args) {
    return withSession(vm, args, false, [](VarSession& s, const std::string&) {
        s.a.clear();
        return true;
    });
}

// --- key locks ----------------------------------------------------------------

Answer varBeginT(VM& vm, Args args) {
    return withSession(vm, args, false,
                       [](VarSession& s, const std::string& key) { return s.locked.insert(key).second; });
}

Answer varEndT(VM& vm, Args args) {
    return withSession(vm, args, false,
                       [](VarSession& s, const std::string& key) { return s.locked.erase(key) != 0; });
}

// --- stores -------------------------------------------------------------------

// VARSET(id, key, value, array): the array's copy into a, then value into x.
Answer setBoth(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock, [args](VarSession& s, const std::string& key) {
        const Value& array = getArg(args, 3);
        if (array.isArray()) s.a.insert_or_assign(key, deepCopy(array.asArray()));
        s.x.insert_or_assign(key, valueArg(args, 2));
        return true;
    });
}

Answer setX(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock, [args](VarSession& s, const std::string& key) {
        s.x.insert_or_assign(key, valueArg(args, 2));
        return true;
    });
}

Answer setA(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock, [args](VarSession& s, const std::string& key) {
        const Value& array = getArg(args, 2);
        if (array.isArray()) s.a.insert_or_assign(key, deepCopy(array.asArray()));
        return true;
    });
}

Answer varSet(VM& vm, Args args) { return setBoth(vm, args, true); }
Answer varSetD(VM& vm, Args args) { return setBoth(vm, args, false); }
Answer varSetX(VM& vm, Args args) { return setX(vm, args, true); }
Answer varSetXD(VM& vm, Args args) { return setX(vm, args, false); }
Answer varSetA(VM& vm, Args args) { return setA(vm, args, true); }
Answer varSetAD(VM& vm, Args args) { return setA(vm, args, false); }

// --- reads --------------------------------------------------------------------

// The value under key in entries into argument `position`; whether it exists.
bool readInto(Args args, size_t position, const NameMap<Value>& entries, const std::string& key) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    writeVarOut(args, position, it->second);
    return true;
}

Answer getBoth(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock, [args](VarSession& s, const std::string& key) {
        bool inX = readInto(args, 2, s.x, key);
        bool inA = readInto(args, 3, s.a, key);
        return inX || inA;
    });
}

Answer getX(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock,
                       [args](VarSession& s, const std::string& key) { return readInto(args, 2, s.x, key); });
}

Answer getA(VM& vm, Args args, bool honourLock) {
    return withSession(vm, args, honourLock,
                       [args](VarSession& s, const std::string& key) { return readInto(args, 2, s.a, key); });
}

Answer varGet(VM& vm, Args args) { return getBoth(vm, args, true); }
Answer varGetD(VM& vm, Args args) { return getBoth(vm, args, false); }
Answer varGetX(VM& vm, Args args) { return getX(vm, args, true); }
Answer varGetXD(VM& vm, Args args) { return getX(vm, args, false); }
Answer varGetA(VM& vm, Args args) { return getA(vm, args, true); }
Answer varGetAD(VM& vm, Args args) { return getA(vm, args, false); }

// The pair fills take no key: argument 1 is an out array, not a key text.
template <class Work>
Answer withSessionNoKey(VM& vm, Args args, Work work) {
    std::string id = getArg(args, 0).string();
    VarSessionStore& store = vm.extension<VarSessionStore>();
    std::lock_guard lock(store.mu);
    auto it = store.sessions.find(id);
    if (it == store.sessions.end()) return no();
    work(it->second);
    return yes();
}

Answer varGetAll(VM& vm, Args args) {
    return withSessionNoKey(vm, args, [args](VarSession& s) {
        fillPairs(args, 1, s.x);
        fillPairs(args, 2, s.a);
    });
}

Answer varGetXAll(VM& vm, Args args) {
    return withSessionNoKey(vm, args, [args](VarSession& s) { fillPairs(args, 1, s.x); });
}

Answer varGetAAll(VM& vm, Args args) {
    return withSessionNoKey(vm, args, [args](VarSession& s) { fillPairs(args, 1, s.a); });
}

// --- deletes ------------------------------------------------------------------

Answer varDel(VM& vm, Args args) {
    return withSession(vm, args, true, [](VarSession& s, const std::string& key) {
        bool inX = s.x.erase(key) != 0;
        bool inA = s.a.erase(key) != 0;
        return inX || inA;
    });
}

Answer varDelX(VM& vm, Args args) {
    return withSession(vm, args, true, [](VarSession& s, const std::string& key) { return s.x.erase(key) != 0; });
}

Answer varDelA(VM& vm, Args args) {
    return withSession(vm, args, true, [](VarSession& s, const std::string& key) { return s.a.erase(key) != 0; });
}


}  // namespace

constexpr NativeEntry kVarSessionEntries[] = {
    {"VARBEGINT", varBeginT}, {"VARENDT", varEndT},     {"VARISUID", varIsUid},    {"VARSETUID", varSetUid},
    {"VARCLEAN", varClean},   {"VARCLEANX", varCleanX}, {"VARCLEANA", varCleanA},  {"VARDEL", varDel},
    {"VARDELX", varDelX},     {"VARDELA", varDelA},     {"VARSET", varSet},        {"VARSETX", varSetX},
    {"VARSETA", varSetA},     {"VARSETXD", varSetXD},   {"VARSETAD", varSetAD},    {"VARSETD", varSetD},
    {"VARGET", varGet},       {"VARGETX", varGetX},     {"VARGETA", varGetA},      {"VARGETXD", varGetXD},
    {"VARGETAD", varGetAD},   {"VARGETD", varGetD},     {"VARGET_A", varGetAll},   {"VARGETXA", varGetXAll},
    {"VARGETAA", varGetAAll},
};

constinit const NativeFamily kVarSessionFamily{"lib/var_sessions.cpp", kVarSessionEntries};

}  // namespace morlac::lib
