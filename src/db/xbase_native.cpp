// xBase tables: creation, selection, structure, orders and SQL execution.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/text.h"
#include "db/key_expr.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/unicode.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::db {

using runtime::Value;
using support::Result;
using vm::Answer;
using vm::Args;
using vm::VM;

namespace {

// The key order last handed to the engine per table, so re-applying the same
// order keeps the keys already computed.
struct AppliedOrders {
    // Keyed by physical table, not by alias, because the engine takes its order per table. A table
    // missing here has no key order applied, so the next sync with a usable key hands one over.
    std::unordered_map<std::string, std::string> keyByTable;
    // Dropped with the VM: a key function that outlives its VM (an engine
    // kept elsewhere) sees it expired and evaluates nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// The family's argument text: the printed form when passed, else empty.
std::string argText(Args args, size_t i) { return i < args.size() ? args[i].String() : std::string(); }
std::string argUpper(Args args, size_t i) { return support::upperCase(argText(args, i)); }
// Numbers go through a float before they become integers, and argInt saturates, so a huge argument
// ends at the int64 limit instead of overflowing.
double argNumber(Args args, size_t i) { return runtime::ToFloat(vm::getArg(args, i)); }
int64_t argInt(Args args, size_t i) { return runtime::saturateInt64(argNumber(args, i)); }

Value text(std::string_view s) { return runtime::NewString(s); }

// The active order of an alias: its index, with missing or out-of-range
// entries counting as 0; -1 for an empty list.
int64_t activeIndex(const DbGenState& state, const std::string& alias) {
    // Like the other helpers that take a DbGenState, this one does not lock. The caller must
    // already hold state.mu.
    auto list = state.orders.find(alias);
    if (list == state.orders.end() || list->second.empty()) return -1;
    auto it = state.activeOrder.find(alias);
    int64_t i = it == state.activeOrder.end() ? 0 : it->second;
    // With two orders, a stored index of 1 is kept, while a stored 5 or -1 falls back to 0. The
    // callers can therefore index the list without another check once it is known not to be empty.
    return (i < 0 || i >= int64_t(list->second.size())) ? 0 : i;
}

const std::vector<std::string>& ordersOf(DbGenState& state, const std::string& alias) {
    // A shared empty vector lets the lookup return a reference without inserting an entry for an
    // unknown alias. The reference is meant for use under the lock, since another thread could
    // change the list once it is released.
    static const std::vector<std::string> none;
    auto it = state.orders.find(alias);
    return it == state.orders.end() ? none : it->second;
}

// The order found by a position (ORDNAME's rule); empty when none.
std::string orderByPosition(DbGenState& state, const std::string& alias, int64_t position) {
    const auto& list = ordersOf(state, alias);
    if (list.empty()) return {};
    // Positions count from 1, and anything below 1 means the active order. For the list A, B with
    // B active, 0 gives B, 1 gives A and 3 gives an empty name.
    if (position < 1) return list[size_t(activeIndex(state, alias))];
    if (position <= int64_t(list.size())) return list[size_t(position - 1)];
    return {};
}

// Key texts are stored per alias and then per order name. Only ordCreate writes them, so an order
// that was merely added by name may have none, and the result is then empty.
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
    // A name already listed keeps its place, and the active order does not change, so adding an
    // order twice has no effect.
    if (std::find(list.begin(), list.end(), name) != list.end()) return;
    list.push_back(name);
    if (list.size() == 1) state.activeOrder[alias] = 0;
}

}  // namespace

void dbGenSyncOrder(VM& vm) {
    SQLiteEngine* engine = sqliteEngine(vm);
    if (!engine) return;
    std::string alias = upperAlias(vm);
    // Resolved before the guard below, since dbGenPhysTable locks the same mutex.
    std::string table = dbGenPhysTable(vm);
    std::string key;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        int64_t active = activeIndex(state, alias);
        // Copied out under the lock, so that compiling the key and calling the engine happen
        // without it. An empty list leaves the key empty.
        if (active >= 0) key = keyTextOf(state, alias, ordersOf(state, alias)[size_t(active)]);
    }
    AppliedOrders& orders = vm.extension<AppliedOrders>();
    auto& applied = orders.keyByTable;
    auto it = applied.find(table);
    // Handing over the same key again would throw away the keys the engine has already computed,
    // so an unchanged key ends here.
    if (it != applied.end() && it->second == key) return;
    // An empty key is turned straight into an error result, so it shares the path of a key that
    // does not compile.
    auto compiled = key.empty() ? Result<KeyExpression>(support::Error("")) : KeyExpression::compile(key);
    if (!compiled.ok()) {
        // Without a usable key text the order is bookkeeping only.
        engine->setTableOrder(table, {});
        // Forgetting the table matters as much as clearing its order: were the old key left here,
        // setting it again later would look unchanged and never reach the engine.
        applied.erase(table);
        return;
    }
    VM* owner = &vm;
    std::weak_ptr<int> alive = orders.alive;
    // The compiled expression moves into the function, which then owns it, while the VM and the
    // engine are held as plain pointers. The weak pointer is what tells the function that its VM
    // has ended, so it must be tested before owner is used.
    engine->setTableOrder(table, [owner, alive, engine, expr = std::move(compiled).value()](
                                     size_t record) -> Result<std::string> {
        if (alive.expired()) return support::Error("key order of an ended VM");
        return expr.evaluate(*owner, *engine, record);
    });
    // Recorded only after the engine has received the function, so the map never names a key that
    // was not handed over.
    applied[table] = key;
}

namespace {

// ---------------------------------------------------------------------------
// Tables: DBCREATE, DBUSEAREA, DBSTRUCT
// ---------------------------------------------------------------------------

// The column type of an xBase structure row; empty when the row is refused.
std::string columnType(const std::string& letter, int64_t length, int64_t decimals) {
    if (letter == "C" || letter == "M") return "TEXT";
    // NOTE: dates are declared "DATE TEXT": stored as text (YYYYMMDD), read
    // back as dates, and still seen as type D by the structure built-ins.
    if (letter == "D") return "DATE TEXT";
    if (letter == "L") return "INTEGER";
    if (letter == "N") {
        // A decimal number needs room for a digit and the point besides its decimals. Length 6
        // with 4 decimals passes, as 6 is not below 4 + 2, but length 5 is refused. Length 1 is
        // accepted only without decimals.
        if (length == 1 && decimals != 0) return {};
        if (length > 1 && length < decimals + 2) return {};
        // Only the kind of number is declared, not its width: 10,2 becomes REAL and 10,0 becomes
        // INTEGER.
        return decimals >= 1 ? "REAL" : "INTEGER";
    }
    return {};
}

// Checks the whole structure before it touches the database, then creates the table, names it in
// the bookkeeping and selects it. The answer is the same empty Value on success and on failure, so
// a caller cannot tell them apart from it.
Result<Value> dbCreate(VM& vm, Args args) {
    std::string name = support::upperCase(support::trimAsciiSpace(argText(args, 0)));
    if (name.empty() || !validTableName(name) || name == "DATA") return Value();
    if (args.size() < 2 || !args[1].deref().isArray()) return Value();
    std::vector<std::string> definitions;
    bool refused = false;
    for (const Value& rowValue : args[1].deref().asArray().Elements) {
        const Value& row = rowValue.deref();
        // A row needs name, type, length and decimals. A shorter one ends the call before anything
        // has been created.
        if (!row.isArray() || row.asArray().Elements.size() < 4) return Value();
        const auto& e = row.asArray().Elements;
        std::string field = support::upperCase(support::trimAsciiSpace(e[0].String()));
        std::string letter = support::upperCase(support::trimAsciiSpace(e[1].String()));
        int64_t length = runtime::saturateInt64(runtime::ToFloat(e[2]));
        int64_t decimals = runtime::saturateInt64(runtime::ToFloat(e[3]));
        if (field.empty() || !validTableName(field) || field == "DATA") return Value();
        // Names are cut to ten characters after the check, so DESCRIPTION becomes DESCRIPTIO in
        // the table.
        if (field.size() > 10) field.resize(10);
        std::string type = letter.size() == 1 ? columnType(letter, length, decimals) : std::string();
        if (type.empty()) {
            // One refused row is enough to prevent the table. The flag keeps a structure from
            // being created with that column silently left out.
            refused = true;
            continue;
        }
        definitions.push_back(quoteIdentifier(field) + " " + type);
    }
    if (refused) return Value();
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql) return Value();
    // A table that already exists keeps its own columns, and the statement still succeeds, so the
    // code below goes on to name and select it whatever structure was passed.
    std::string statement = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(name) +
                            " (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' '";
    for (const std::string& d : definitions) statement += ", " + d;
    statement += ")";
    if (!sql->Exec(statement, {}).ok()) return Value();
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.physTable[name] = name;
    }
    // The current alias moves only when the engine accepts the area. Otherwise the program stays
    // where it was, although the table exists.
    if (vm.dbEngine()->SelectArea(name).ok()) vm.setCurrentAlias(name);
    return Value();
}

// Takes the driver, table and alias from the second, third and fourth arguments; the first is not
// read.
Result<Value> dbUseArea(VM& vm, Args args) {
    std::string table = argUpper(args, 2);
    std::string alias = argUpper(args, 3);
    std::string driver = support::upperCase(support::trimAsciiSpace(argText(args, 1)));
    // NOTE: a table name that breaks the name rule is refused before
    // anything is stored, with or without an engine.
    if (!validTableName(table)) return Value();
    if (vm::DBEngine* engine = vm.dbEngine()) {
        // An engine that cannot select the table ends the call here, before the bookkeeping or the
        // current alias has changed. Without any engine the area is still recorded.
        if (!engine->SelectArea(table).ok()) return Value();
    }
    // Table CUSTOMER with alias CUS is stored as CUS -> CUSTOMER; without an alias the table name
    // serves as its own key.
    std::string key = alias.empty() ? table : alias;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.physTable[key] = table;
        if (!driver.empty()) state.rdds[key] = driver;
    }
    vm.setCurrentAlias(key);
    // Must follow setCurrentAlias, because the sync works on whatever alias is current. It
    // restores the order already recorded for this alias, if there is one.
    dbGenSyncOrder(vm);
    return Value();
}

Result<Value> dbStruct(VM& vm, Args) {
    std::string table = dbGenPhysTable(vm);
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql || !validTableName(table)) return Value();
    auto rows = sql->QueryRows("PRAGMA table_info(" + quoteIdentifier(table) + ")", {});
    if (!rows.ok()) return Value();
    std::map<std::string, bool> active;
    bool hasActive = false;
    {
        std::string alias = upperAlias(vm);
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        if (auto it = state.activeFlds.find(alias); it != state.activeFlds.end()) {
            // Copied so that the loop below can build its rows without holding the lock.
            active = it->second;
            hasActive = true;
        }
    }
    std::vector<Value> fields;
    for (const auto& row : *rows) {
        auto nameIt = row.find("NAME");
        std::string name = support::upperCase(support::trimAsciiSpace(nameIt == row.end() ? std::string() : nameIt->second));
        // NOTE: the structure lists the program's fields only; the hidden
        // columns stay reachable by name.
        if (isHiddenColumn(name)) continue;
        if (hasActive) {
            auto flag = active.find(name);
            // Only a column explicitly flagged false is left out; one without a flag counts as
            // active.
            if (flag != active.end() && !flag->second) continue;
        }
        auto typeIt = row.find("TYPE");
        XBaseType type = dbGenSQLiteType(typeIt == row.end() ? std::string() : typeIt->second);
        // Each field becomes a row of name, type letter, length and decimals, the layout DBCREATE
        // takes. The last three are derived from the declared column type, so they need not equal
        // the numbers the table was created with.
        fields.push_back(runtime::NewArray(
            {text(name), text(type.letter), Value::number(type.length), Value::number(type.decimals)}));
    }
    return runtime::NewArray(std::move(fields));
}

// ---------------------------------------------------------------------------
// Orders
// ---------------------------------------------------------------------------

Result<Value> ordCreate(VM& vm, Args args) {
    std::string bag = argUpper(args, 0);
    std::string tag = argUpper(args, 1);
    // Unlike the names, the key keeps the case it was written in, and ORDKEY and INDEXKEY return
    // it unchanged.
    std::string key = argText(args, 2);
    if (bag.empty()) return Value();
    // The tag names the order when there is one; the bag name is only the fallback and is not
    // stored beside it.
    std::string name = tag.empty() ? bag : tag;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        auto& list = state.orders[alias];
        auto it = std::find(list.begin(), list.end(), name);
        // Creating an order again keeps its position in the list and replaces only its key text.
        if (it == list.end()) it = list.insert(list.end(), name);
        state.keyExprs[alias][name] = key;
        // A created order becomes active at once, whereas addOrder activates a name only when it
        // is the first in the list.
        state.activeOrder[alias] = it - list.begin();
    }
    dbGenSyncOrder(vm);
    // A new index starts its visit at the top, as in xBase.
    if (SQLiteEngine* engine = sqliteEngine(vm); engine && engine->ordered()) (void)engine->GoTop();
    return Value();
}

Result<Value> ordListAdd(VM& vm, Args args) {
    std::string bag = argUpper(args, 0);
    std::string tag = argUpper(args, 1);
    if (bag.empty()) return Value();
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        addOrder(state, upperAlias(vm), tag.empty() ? bag : tag);
    }
    // An added order may already have a key text from an earlier ORDCREATE under this alias, and
    // if it became active that key now takes effect.
    dbGenSyncOrder(vm);
    return Value();
}

// Does the same as ordListAdd but takes a single name, with no separate tag.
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

Result<Value> ordSetFocus(VM& vm, Args args) {
    std::string name = argUpper(args, 0);
    std::string answer;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        const auto& list = ordersOf(state, alias);
        // Without a name the call only asks for the active order. With one it answers the order
        // now in focus, not the one before it; an unknown name changes nothing and answers an
        // empty text.
        if (name.empty()) {
            if (!list.empty()) answer = list[size_t(activeIndex(state, alias))];
        } else if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) {
            state.activeOrder[alias] = it - list.begin();
            answer = name;
        }
    }
    dbGenSyncOrder(vm);
    return text(answer);
}

Result<Value> ordName(VM& vm, Args args) {
    int64_t position = argInt(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    return text(orderByPosition(state, upperAlias(vm), position));
}

Result<Value> ordNumber(VM& vm, Args args) {
    std::string name = argUpper(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    const auto& list = ordersOf(state, upperAlias(vm));
    auto it = std::find(list.begin(), list.end(), name);
    // Positions are given from 1, so 0 is free to mean that the name is not in the list. The
    // number can be passed back to ORDNAME.
    return Value::number(it == list.end() ? 0 : double(it - list.begin() + 1));
}

Result<Value> ordKey(VM& vm, Args args) {
    // The argument's type decides how it is read: the number 2 is the second order, while the text
    // "2" is looked up as an order name.
    bool byPosition = !args.empty() && args[0].deref().isNumber();
    std::string name = argUpper(args, 0);
    int64_t position = argInt(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    if (byPosition) {
        std::string order = orderByPosition(state, alias, position);
        return text(order.empty() ? std::string() : keyTextOf(state, alias, order));
    }
    return text(keyTextOf(state, alias, name));
}

Result<Value> indexKey(VM& vm, Args args) {
    int64_t position = argInt(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    // Follows the same position rule as ORDNAME, so a position below 1 gives the key of the active
    // order. Past the end of the list there is no order and thus no key.
    std::string order = orderByPosition(state, alias, position);
    return text(order.empty() ? std::string() : keyTextOf(state, alias, order));
}

Result<Value> ordBagName(VM& vm, Args args) {
    std::string piece = argUpper(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    for (const std::string& name : ordersOf(state, upperAlias(vm))) {
        // Any order name that contains the text matches, and the first in list order wins. An
        // empty text is contained in every name, so it finds the first order.
        if (name.find(piece) != std::string::npos) return text(name);
    }
    return text("");
}

Result<Value> indexOrd(VM& vm, Args) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    // The -1 of an empty list becomes 0, meaning no order, and the stored index 1 becomes position
    // 2.
    return Value::number(double(activeIndex(state, upperAlias(vm)) + 1));
}

Result<Value> dbOrderInfo(VM& vm, Args args) {
    int64_t code = argInt(args, 0);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string alias = upperAlias(vm);
    const auto& list = ordersOf(state, alias);
    if (code == 7 || code == 20) {
        auto it = state.activeOrder.find(alias);
        int64_t i = it == state.activeOrder.end() ? 0 : it->second;
        // Read without activeIndex, because an index outside the list must give an empty text here
        // instead of falling back to the first order. An empty list ends the same way.
        return text(i < 0 || i >= int64_t(list.size()) ? std::string() : list[size_t(i)]);
    }
    if (code == 9) return Value::number(double(list.size()));
    return Value();
}

Result<Value> dbClearIndex(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        std::string alias = upperAlias(vm);
        // The key texts and nicknames stay behind. If a cleared order is added again by name, it
        // gets its old key back without another ORDCREATE.
        state.orders[alias].clear();
        state.activeOrder.erase(alias);
    }
    // With the list empty the sync finds no key and takes the order off the engine's table.
    dbGenSyncOrder(vm);
    return Value();
}

Result<Value> dbSetNickname(VM& vm, Args args) {
    std::string order = argUpper(args, 0);
    std::string nick = args.size() >= 2 && !args[1].deref().isNil() ? args[1].String() : std::string();
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto& nicks = state.nicknames[upperAlias(vm)];
    // An empty or missing nickname turns the call into a plain question and never removes the
    // stored one. The case is kept as given, since DBORDERNICKNAME compares in upper case.
    if (!nick.empty()) nicks[order] = nick;
    auto it = nicks.find(order);
    return text(it == nicks.end() ? std::string() : it->second);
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
        // Walks the orders and not the nicknames, so a nickname whose order is not in the list
        // cannot be selected. The first match ends the search.
        for (size_t i = 0; i < list.size() && !found; ++i) {
            std::string nick;
            if (nicks != state.nicknames.end()) {
                auto it = nicks->second.find(list[i]);
                if (it != nicks->second.end()) nick = support::upperCase(it->second);
            }
            if (nick == wanted) {
                state.activeOrder[alias] = int64_t(i);
                found = true;
            }
        }
    }
    // Called after the guard's block, and only when the active order was actually set.
    if (found) dbGenSyncOrder(vm);
    return Value::logical(found);
}

// ---------------------------------------------------------------------------
// SQL execution, table copy, alias changes
// ---------------------------------------------------------------------------

// Tables that DBSQLEXEC made from a query, recorded in the database itself so
// a later run may replace them too; no other table is ever dropped.
constexpr std::string_view kResultRegistry = "ZELVO_DBSQLEXEC_TABLES";

// Views count as well, because they share one set of names with tables. The comparison ignores
// case, as SQLite does for its names.
bool tableExists(vm::SQLEngine& sql, const std::string& name) {
    auto rows = sql.QueryRows("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE",
                              std::span<const Value>(std::vector<Value>{text(name)}));
    return rows.ok() && !rows->empty();
}

// Before the first result has been recorded the registry does not exist. The query then fails, and
// the answer is false, which is the cautious one: the table is not treated as replaceable.
bool madeByQuery(vm::SQLEngine& sql, const std::string& name) {
    auto rows = sql.QueryRows("SELECT NAME FROM " + std::string(kResultRegistry) + " WHERE NAME = ?",
                              std::span<const Value>(std::vector<Value>{text(name)}));
    return rows.ok() && !rows->empty();
}

// Replaces the alias's table by the query's result: the result is built under
// a temporary name first, so a failing query leaves the old table, and a
// query over the old table reads it as it was.
bool replaceWithQuery(vm::SQLEngine& sql, const std::string& alias, std::string_view query) {
    // Checked before any change: a table or view that exists but is not in the registry belongs to
    // the program, so the call gives up.
    if (tableExists(sql, alias) && !madeByQuery(sql, alias)) return false;
    std::string target = quoteIdentifier(alias);
    std::string staging = quoteIdentifier(alias + "_ZELVO_NEW");
    // A savepoint also works inside a transaction that is already open, where BEGIN would fail.
    if (!sql.Exec("SAVEPOINT dbsqlexec", {}).ok()) return false;
    auto undo = [&] {
        (void)sql.Exec("ROLLBACK TO dbsqlexec", {});
        (void)sql.Exec("RELEASE dbsqlexec", {});
        return false;
    };
    std::string registry = std::string(kResultRegistry);
    std::vector<Value> name{text(alias)};
    if (!sql.Exec("DROP TABLE IF EXISTS " + staging, {}).ok()) return undo();
    // The old table still has its name at this point, which lets the query select from the very
    // table it is about to replace.
    if (!sql.Exec("CREATE TABLE " + staging + " AS " + std::string(query), {}).ok()) return undo();
    // The old table has to go first, as a rename onto a name in use fails.
    if (!sql.Exec("DROP TABLE IF EXISTS " + target, {}).ok()) return undo();
    if (!sql.Exec("ALTER TABLE " + staging + " RENAME TO " + target, {}).ok()) return undo();
    if (!sql.Exec("CREATE TABLE IF NOT EXISTS " + registry + " (NAME TEXT PRIMARY KEY)", {}).ok()) return undo();
    // A table replaced for the second time is already registered; OR IGNORE keeps that from
    // counting as a failure. The row is written inside the savepoint, so the table and its record
    // appear together or not at all.
    if (!sql.Exec("INSERT OR IGNORE INTO " + registry + " (NAME) VALUES (?)", name).ok()) return undo();
    return sql.Exec("RELEASE dbsqlexec", {}).ok() || undo();
}

Result<Value> dbSqlExec(VM& vm, Args args) {
    std::string alias = argUpper(args, 0);
    std::string statement(support::trimAsciiSpace(argText(args, 1)));
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql) return Value::logical(false);
    // Only the first six characters are tested, after trimming. A statement that opens with WITH
    // therefore runs through Exec and answers just whether it succeeded, without creating a table.
    bool query = statement.size() >= 6 && support::upperCase(statement.substr(0, 6)) == "SELECT";
    if (!query) return Value::logical(sql->Exec(statement, {}).ok());
    if (alias.empty() || !validTableName(alias)) return Value::logical(false);
    if (!replaceWithQuery(*sql, alias, statement)) return Value::logical(false);
    // By now the result table is in place. If selecting it fails the call answers false, but the
    // new table remains.
    if (!vm.dbEngine()->SelectArea(alias).ok()) return Value::logical(false);
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.physTable[alias] = alias;
    }
    vm.setCurrentAlias(alias);
    return Value::logical(true);
}

Result<Value> dbSqlPlan(VM& vm, Args args) {
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql) return Value::logical(false);
    auto rows = sql->QueryRows("EXPLAIN QUERY PLAN " + argText(args, 0), {});
    if (!rows.ok()) return Value::logical(false);
    if (args.size() >= 3 && args[2].deref().isArray()) {
        std::vector<Value> plan;
        // The first row holds the column titles, so a plan of two steps gives an array of three
        // rows.
        plan.push_back(runtime::NewArray({text("id"), text("parent"), text("notused"), text("detail")}));
        auto field = [](const std::map<std::string, std::string>& row, const char* key) {
            auto it = row.find(key);
            return it == row.end() ? std::string() : it->second;
        };
        for (const auto& row : *rows) {
            // The engine returns every cell as text; the three numeric columns are converted back
            // here.
            plan.push_back(runtime::NewArray({Value::number(strFloat(field(row, "ID"))),
                                              Value::number(strFloat(field(row, "PARENT"))),
                                              Value::number(strFloat(field(row, "NOTUSED"))),
                                              text(field(row, "DETAIL"))}));
        }
        // The caller's array is refilled in place and loses its earlier contents. It is touched
        // only after the query has succeeded.
        args[2].deref().asArray().Elements = std::move(plan);
    }
    return Value::logical(true);
}

Result<Value> dbTblCopy(VM& vm, Args args) {
    std::string source = argUpper(args, 0);
    std::string target = argUpper(args, 1);
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql || !validTableName(source) || !validTableName(target)) return Value::logical(false);
    std::vector<std::string> from = dbGenColumns(vm, source);
    std::vector<std::string> to = dbGenColumns(vm, target);
    if (from.empty() || to.empty()) return Value::logical(false);
    std::string list;
    for (const std::string& c : from) {
        // The record number is not copied, so SQLite numbers the new rows itself and they cannot
        // clash with rows already in the target.
        if (c == kRecnoColumn || !validTableName(c)) continue;
        // Columns are matched by name, not by position. From A, B, C to C, A the list is A, C, and
        // using it on both sides of the INSERT pairs each column with its namesake.
        if (std::find(to.begin(), to.end(), c) == to.end()) continue;
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(c);
    }
    if (list.empty()) return Value::logical(false);
    std::string statement = "INSERT INTO " + quoteIdentifier(target) + " (" + list + ") SELECT " + list + " FROM " +
                            quoteIdentifier(source);
    return Value::logical(sql->Exec(statement, {}).ok());
}

template <class Map>
void moveEntry(Map& map, const std::string& from, const std::string& to) {
    auto it = map.find(from);
    if (it == map.end()) return;
    // The value is taken out before the entry is erased and before map[to] may insert, which could
    // invalidate the iterator. The same order keeps the entry when both names are equal.
    auto value = std::move(it->second);
    map.erase(it);
    map[to] = std::move(value);
}

Result<Value> dbChangeAlias(VM& vm, Args args) {
    std::string from = argUpper(args, 0);
    std::string to = argUpper(args, 1);
    if (from.empty() || to.empty() || !validTableName(to)) return Value();
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        // Only a rename of the current alias moves the program along; renaming another one leaves
        // the selection alone.
        if (upperAlias(vm) == from) vm.setCurrentAlias(to);
        // These entries must move together. If the orders moved without their active index, for
        // example, the second order would silently lose its focus to the first.
        moveEntry(state.physTable, from, to);
        moveEntry(state.orders, from, to);
        moveEntry(state.activeOrder, from, to);
        moveEntry(state.nicknames, from, to);
        moveEntry(state.locked, from, to);
        moveEntry(state.activeFlds, from, to);
        moveEntry(state.filters, from, to);
        moveEntry(state.filterCBs, from, to);
        moveEntry(state.rdds, from, to);
        moveEntry(state.keyExprs, from, to);
    }
    return Value();
}

Result<Value> dbCloseAll(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.orders.clear();
        state.activeOrder.clear();
        state.nicknames.clear();
        state.locked.clear();
        state.activeFlds.clear();
        state.physTable.clear();
        state.filters.clear();
        state.filterCBs.clear();
        state.fileLocks.clear();
        state.lastFound.clear();
        state.rdds.clear();
        state.keyExprs.clear();
        state.netErr = false;
    }
    vm.setCurrentAlias("");
    // Has to be cleared along with the engine's orders below. Otherwise reopening a table with the
    // same key would look already applied, and the table would stay unordered.
    vm.extension<AppliedOrders>().keyByTable.clear();
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        engine->clearTableOrders();
        engine->clearTableFilters();
    }
    if (vm::DBEngine* engine = vm.dbEngine()) (void)engine->MsUnlock();
    return Value();
}

Result<Value> dbCommitAll(VM& vm, Args) {
    // The cast gives null when there is no engine or it does not track inserts, and the call then
    // does nothing.
    if (auto* insert = dynamic_cast<vm::DBInsertState*>(vm.dbEngine())) insert->SetInserting(false);
    return Value();
}

Result<Value> dbGoTo(VM& vm, Args args) {
    // The outcome is dropped, so a failed move is not reported to the program.
    if (auto* go = dynamic_cast<vm::DBGoTo*>(vm.dbEngine())) (void)go->GoTo(argInt(args, 0));
    return Value();
}

Result<Value> dbInInsert(VM& vm, Args) {
    auto* insert = dynamic_cast<vm::DBInsertState*>(vm.dbEngine());
    return Value::logical(insert && insert->InInsert());
}

}  // namespace

// Ties each built-in's name to its function. A function without a row here is not part of this
// family.
constexpr vm::NativeEntry kEntries[] = {
    {"DBCREATE", dbCreate},
    {"DBUSEAREA", dbUseArea},
    {"DBSTRUCT", dbStruct},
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
    {"DBCLEARINDEX", dbClearIndex},
    {"DBORDERINFO", dbOrderInfo},
    {"DBORDERNICKNAME", dbOrderNickname},
    {"DBSETNICKNAME", dbSetNickname},
    {"DBSQLEXEC", dbSqlExec},
    {"DBSQLPLAN", dbSqlPlan},
    {"DBTBLCOPY", dbTblCopy},
    {"DBCHANGEALIAS", dbChangeAlias},
    {"DBCLOSEALL", dbCloseAll},
    {"DBCOMMITALL", dbCommitAll},
    {"DBGOTO", dbGoTo},
    {"DBININSERT", dbInInsert},
};

// With constinit the build fails unless the family is a compile-time constant, so it never depends
// on the order in which files are initialised.
constinit const vm::NativeFamily kXBaseFamily{"db/xbase_native.cpp", kEntries};

}  // namespace morlac::db
