// Orders of a work area: ORDCREATE, ORDSETFOCUS and the other order built-ins, and the engine's key order.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/families.h"
#include "db/family_support.h"
#include "db/key_expressions.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// The key order last handed to the engine per alias, so re-applying the
// same order keeps the keys already computed.
struct AppliedOrders {
    // Key text by alias, as the engine last accepted it. An alias with no entry has no usable
    // order in the engine, or was dropped by dbGenForgetOrders, so its next sync goes all the way
    // to the engine.
    std::unordered_map<std::string, std::string> keyByAlias;
    // Dropped with the VM: a key function that outlives its VM (an engine
    // kept elsewhere) sees it expired and evaluates nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// The active order of an alias: its index, with missing or out-of-range
// entries counting as 0; -1 for an empty list, and for the natural order
// DBSETORDER(0) chose.
int64_t activeIndex(const DbGenState& state, const std::string& alias) {
    auto list = state.orders.find(alias);
    if (list == state.orders.end() || list->second.empty()) return -1;
    auto it = state.activeOrder.find(alias);
    int64_t i = it == state.activeOrder.end() ? 0 : it->second;
    // Tested before the range check, which would turn a marker lying outside the list into 0 and
    // so make the natural order read as the first order.
    if (i == kNaturalOrder) return -1;
    return (i < 0 || i >= int64_t(list->second.size())) ? 0 : i;
}

// The order names of an alias, or a shared empty list when it has none, so a lookup adds no entry
// to the map. The answer is a reference into the state: callers hold state.mu for as long as they
// use it.
const std::vector<std::string>& ordersOf(DbGenState& state, const std::string& alias) {
    static const std::vector<std::string> none;
    auto it = state.orders.find(alias);
    return it == state.orders.end() ? none : it->second;
}

// The order found by a position (ORDNAME's rule); empty when none.
std::string orderByPosition(DbGenState& state, const std::string& alias, int64_t position) {
    const auto& list = ordersOf(state, alias);
    if (list.empty()) return {};
    // Positions count from 1, and anything below that means the active order. With the list {A, B}
    // and B active, 2 gives B, 0 gives B too, and 3 gives the empty text; under the natural order
    // 0 gives the empty text.
    if (position < 1) {
        int64_t active = activeIndex(state, alias);
        return active < 0 ? std::string() : list[size_t(active)];
    }
    if (position <= int64_t(list.size())) return list[size_t(position - 1)];
    return {};
}

// The key expression recorded for an order by ORDCREATE. An order that was only added by name may
// have none, and then the empty text comes back, which dbGenSyncOrder takes as no usable key.
std::string keyTextOf(DbGenState& state, const std::string& alias, const std::string& order) {
    auto keys = state.keyExprs.find(alias);
    if (keys == state.keyExprs.end()) return {};
    auto it = keys->second.find(order);
    return it == keys->second.end() ? std::string() : it->second;
}

// Adds an order name (ORDLISTADD, DBSETINDEX): made active when it is the
// list's only one.
void addOrder(DbGenState& state, const std::string& alias, const std::string& name) {
    auto& list = state.orders[alias];
    // A name already listed keeps its position and the active order stays as it is, so adding
    // twice is harmless.
    if (std::find(list.begin(), list.end(), name) != list.end()) return;
    list.push_back(name);
    if (list.size() == 1) state.activeOrder[alias] = 0;
}

}  // namespace

// Brings the engine's key order for the current alias in line with the active order in the state.
// The built-ins that may change the active order or its key call this afterwards, and must have
// released state.mu by then: it takes that mutex itself, and a std::mutex cannot be locked twice
// by one thread.
void dbGenSyncOrder(VM& vm) {
    SQLiteEngine* engine = sqliteEngine(vm);
    if (!engine) return;
    std::string alias = upperAlias(vm);
    std::string key;
    {
        // Only the key text is copied out under the mutex; compiling it and calling the engine
        // happen after the release. An alias without an active order leaves the key empty.
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        int64_t active = activeIndex(state, alias);
        if (active >= 0) key = keyTextOf(state, alias, ordersOf(state, alias)[size_t(active)]);
    }
    AppliedOrders& orders = vm.extension<AppliedOrders>();
    auto& applied = orders.keyByAlias;
    auto it = applied.find(alias);
    // The comparison is by key text, not by order name: moving the focus between two orders that
    // both have the key A1_COD stops here, and the engine keeps what it has.
    if (it != applied.end() && it->second == key) return;
    auto compiled = key.empty() ? Result<KeyExpression>(support::Error("")) : KeyExpression::compile(key);
    if (!compiled.ok()) {
        // Without a usable key text the order is bookkeeping only.
        engine->setAreaOrder(alias, std::nullopt);
        // With the entry gone, a later sync cannot mistake the previous key for the one in force:
        // going back to that key compiles it and hands it over again.
        applied.erase(alias);
        return;
    }
    VM* owner = &vm;
    // The engine may hold the two functions below longer than the VM lives. They carry a plain
    // pointer to the VM, so each checks this weak pointer before it touches the owner.
    std::weak_ptr<int> alive = orders.alive;
    // Shared because both functions use the one compiled expression, and std::function needs
    // captures that can be copied.
    auto expr = std::make_shared<KeyExpression>(std::move(compiled).value());
    KeyOrder order;
    order.text = key;
    order.sqlOfColumns = !expr->callsFunctions();
    // SQL keeps the order when the key is one SQL computes alike; a function
    // the program defines itself is the program's, evaluated by the VM.
    order.sql = [owner, alive, expr](const std::vector<ColumnInfo>& columns) -> std::optional<std::string> {
        if (alive.expired()) return std::nullopt;
        // The program's functions are looked up each time the SQL is asked for, not once at the
        // sync, so the answer follows what the VM defines at that moment.
        return expr->sql(columns, [owner](std::string_view name) { return owner->findFunction(name) != nullptr; });
    };
    order.evaluate = [owner, alive, expr](KeyRow& row) -> Result<KeyValue> {
        if (alive.expired()) return support::Error("key order of an ended VM");
        return KeyValue::of(MORLAC_TRY(expr->evaluate(*owner, row)));
    };
    engine->setAreaOrder(alias, std::move(order));
    // Recorded only after the engine has been given the order, so the early return above rests on
    // an order really handed over.
    applied[alias] = key;
}

// Makes the next sync of every alias compile its key and hand it to the engine again, even when
// the text is unchanged. The orders themselves and the functions already handed out are left
// alone.
void dbGenForgetOrders(VM& vm) { vm.extension<AppliedOrders>().keyByAlias.clear(); }

int64_t dbGenOrderNumber(VM& vm) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    // Turns the index into the position programs see: the first order is 1, and the -1 of the
    // natural order or of an empty list becomes 0.
    return activeIndex(state, upperAlias(vm)) + 1;
}

void dbGenSetOrderNumber(VM& vm, int64_t position) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        const auto& list = ordersOf(state, alias);
        if (list.empty() || position < 0 || position > int64_t(list.size())) return;
        // The natural order is stored as a marker of its own, because erasing the entry would
        // select the first order: activeIndex reads a missing entry as 0. Position 2 is stored as
        // index 1.
        state.activeOrder[alias] = position == 0 ? kNaturalOrder : position - 1;
    }
    dbGenSyncOrder(vm);
}

namespace {

// Creates an order or redefines one, and makes it active. The order is named by its tag, or by the
// bag when the tag is empty. Creating a name that is already listed keeps its position and
// replaces its key.
Result<Value> ordCreate(VM& vm, Args args) {
    std::string bag = argUpper(args, 0);
    std::string tag = argUpper(args, 1);
    std::string key = argText(args, 2);
    if (bag.empty()) return Value();
    std::string name = tag.empty() ? bag : tag;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        auto& list = state.orders[alias];
        auto it = std::find(list.begin(), list.end(), name);
        if (it == list.end()) it = list.insert(list.end(), name);
        state.keyExprs[alias][name] = key;
        state.activeOrder[alias] = it - list.begin();
    }
    dbGenSyncOrder(vm);
    // A new index starts its visit at the top, as in xBase (found when the
    // area is next used: a seek that follows finds its own).
    if (WorkArea* area = currentArea(vm); area && area->order()) {
        support::Status top = area->goTopLater();
        if (!top.ok()) return top.error();
    }
    return Value();
}

Result<Value> ordListAdd(VM& vm, Args args) {
    std::string bag = argUpper(args, 0);
    std::string tag = argUpper(args, 1);
    if (bag.empty()) return Value();
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        // No key expression is recorded here. The order governs the engine only if keyExprs
        // already holds a key under this alias and name.
        addOrder(state, upperAlias(vm), tag.empty() ? bag : tag);
    }
    dbGenSyncOrder(vm);
    return Value();
}

Result<Value> dbSetIndex(VM& vm, Args args) {
    std::string name = argUpper(args, 0);
    if (name.empty()) return Value();
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        addOrder(state, upperAlias(vm), name);
    }
    dbGenSyncOrder(vm);
    return Value();
}

// With a name, moves the focus to that order and answers the name; a name not in the list changes
// nothing and answers the empty text. Without a name it only reports the active order, empty under
// the natural order.
Result<Value> ordSetFocus(VM& vm, Args args) {
    std::string name = argUpper(args, 0);
    std::string answer;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        const auto& list = ordersOf(state, alias);
        if (name.empty()) {
            if (int64_t active = activeIndex(state, alias); active >= 0) answer = list[size_t(active)];
        } else if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) {
            state.activeOrder[alias] = it - list.begin();
            answer = name;
        }
    }
    dbGenSyncOrder(vm);
    return textValue(answer);
}

Result<Value> ordName(VM& vm, Args args) {
    int64_t position = vm::wholeArg(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    return textValue(orderByPosition(state, upperAlias(vm), position));
}

Result<Value> ordNumber(VM& vm, Args args) {
    std::string name = argUpper(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    const auto& list = ordersOf(state, upperAlias(vm));
    auto it = std::find(list.begin(), list.end(), name);
    // Positions count from 1, so 0 is free to mean that no order has the name.
    return Value::number(it == list.end() ? 0 : double(it - list.begin() + 1));
}

Result<Value> ordKey(VM& vm, Args args) {
    // The argument's type picks the lookup: a number is a position as in ORDNAME, anything else an
    // order name. It is dereferenced first so that a variable passed by reference is judged by its
    // value.
    bool byPosition = !args.empty() && args[0].deref().isNumber();
    std::string name = argUpper(args, 0);
    int64_t position = vm::wholeArg(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    if (byPosition) {
        std::string order = orderByPosition(state, alias, position);
        return textValue(order.empty() ? std::string() : keyTextOf(state, alias, order));
    }
    return textValue(keyTextOf(state, alias, name));
}

Result<Value> indexKey(VM& vm, Args args) {
    int64_t position = vm::wholeArg(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    std::string order = orderByPosition(state, alias, position);
    return textValue(order.empty() ? std::string() : keyTextOf(state, alias, order));
}

Result<Value> ordBagName(VM& vm, Args args) {
    std::string piece = argUpper(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    for (const std::string& name : ordersOf(state, upperAlias(vm))) {
        // The first name in list order that contains the text wins. An empty text is found in
        // every name, so it answers the first order.
        if (name.find(piece) != std::string::npos) return textValue(name);
    }
    return textValue("");
}

// Takes no lock of its own, since dbGenOrderNumber locks the state's mutex.
Result<Value> indexOrd(VM& vm, Args) { return Value::number(double(dbGenOrderNumber(vm))); }

// DBSETORDER(nOrder): the area's order of that position becomes active (0:
// the natural order), the record staying where it is; a position no order
// has, or no order at all, changes nothing.
Result<Value> dbSetOrder(VM& vm, Args args) {
    const Value& position = getArg(args, 0).deref();
    if (position.isNumber()) dbGenSetOrderNumber(vm, runtime::saturateInt64(position.asNumber()));
    return Value();
}

Result<Value> dbOrderInfo(VM& vm, Args args) {
    int64_t code = vm::wholeArg(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    const auto& list = ordersOf(state, alias);
    if (code == 7 || code == 20) {
        auto it = state.activeOrder.find(alias);
        int64_t i = it == state.activeOrder.end() ? 0 : it->second;
        // Reads the stored index directly instead of through activeIndex: an index outside the
        // list answers the empty text here, where activeIndex would fall back to the first order.
        return textValue(i < 0 || i >= int64_t(list.size()) ? std::string() : list[size_t(i)]);
    }
    if (code == 9) return Value::number(double(list.size()));
    return Value();
}

Result<Value> dbClearIndex(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        // The key expressions and nicknames stay recorded, so an order added again under the same
        // name gets its key back without a new ORDCREATE.
        state.orders[alias].clear();
        state.activeOrder.erase(alias);
    }
    // The list is now empty, so the sync finds no key and takes the order off the engine's area.
    dbGenSyncOrder(vm);
    return Value();
}

Result<Value> dbSetNickname(VM& vm, Args args) {
    std::string order = argUpper(args, 0);
    std::string nick = args.size() >= 2 && !args[1].deref().isNil() ? args[1].string() : std::string();
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto& nicks = state.nicknames[upperAlias(vm)];
    // An empty or missing nickname only reads: the call then answers the one recorded, if there is
    // one. The order need not be in the list yet.
    if (!nick.empty()) nicks[order] = nick;
    auto it = nicks.find(order);
    return textValue(it == nicks.end() ? std::string() : it->second);
}

Result<Value> dbOrderNickname(VM& vm, Args args) {
    std::string wanted = argUpper(args, 0);
    bool found = false;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        const auto& list = ordersOf(state, alias);
        const auto nicks = state.nicknames.find(alias);
        for (size_t i = 0; i < list.size() && !found; ++i) {
            std::string nick;
            if (nicks != state.nicknames.end()) {
                auto it = nicks->second.find(list[i]);
                // Nicknames are stored as the program wrote them, so they are upper-cased here to
                // match the wanted text, which argUpper has already converted.
                if (it != nicks->second.end()) nick = support::upperCase(it->second);
            }
            if (nick == wanted) {
                state.activeOrder[alias] = int64_t(i);
                found = true;
            }
        }
    }
    // Runs after the block above has released the mutex, and only when an order was found;
    // otherwise the active order has not changed.
    if (found) dbGenSyncOrder(vm);
    return Value::logical(found);
}

}  // namespace

// The names programs call these functions by. ORDKEY and INDEXKEY are separate entries because
// only ORDKEY also accepts an order's name.
constexpr vm::NativeEntry kOrdersEntries[] = {
    {"DBNICKINDEXKEY", answerEmptyText},
    {"DBREINDEX", answerNil},
    {"ORDDESCEND", answerNil},
    {"ORDCREATE", ordCreate},
    {"ORDLISTADD", ordListAdd},
    {"DBSETINDEX", dbSetIndex},
    {"ORDSETFOCUS", ordSetFocus},
    {"ORDNAME", ordName},
    {"ORDNUMBER", ordNumber},
    {"ORDKEY", ordKey},
    {"ORDBAGNAME", ordBagName},
    {"INDEXKEY", indexKey},
    {"INDEXORD", indexOrd},
    {"DBSETORDER", dbSetOrder},
    {"DBCLEARINDEX", dbClearIndex},
    {"DBORDERINFO", dbOrderInfo},
    {"DBORDERNICKNAME", dbOrderNickname},
    {"DBSETNICKNAME", dbSetNickname},
};

constinit const vm::NativeFamily kOrdersFamily{"db/orders.cpp", kOrdersEntries};

}  // namespace morlac::db
