// SQLiteEngine: key orders and filters, navigation, seeks, and the counts and commit stamps that tell what changed.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "db/sqlite_engine.h"
#include "db/stored_columns.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// Orders and filters
// ---------------------------------------------------------------------------

void SQLiteEngine::setTableOrder(const std::string& table, KeyFunction key) {
    if (!key) {
        orders_.erase(table);
        bindSelected();
        return;
    }
    Order& order = orders_[table];
    order = Order{};
    order.key = std::move(key);
    bindSelected();
}

void SQLiteEngine::clearTableOrders() {
    orders_.clear();
    bindSelected();
}

bool SQLiteEngine::ordered() const { return selectedOrder_ != nullptr; }

void SQLiteEngine::setTableFilter(const std::string& table, RecordFilter filter) {
    if (!filter) {
        filters_.erase(table);
        bindSelected();
        return;
    }
    filters_[table] = std::move(filter);
    bindSelected();
}

void SQLiteEngine::clearTableFilters() {
    filters_.clear();
    bindSelected();
}

void SQLiteEngine::bindSelected() {
    selectedOrder_ = nullptr;
    selectedFilter_ = nullptr;
    if (selected_.empty()) return;
    if (auto it = orders_.find(selected_); it != orders_.end() && it->second.key) selectedOrder_ = &it->second;
    if (auto it = filters_.find(selected_); it != filters_.end() && it->second) selectedFilter_ = &it->second;
}

// A key or filter callback that moves the cursor sees natural order.
SQLiteEngine::Order* SQLiteEngine::activeOrder() { return evaluating_ ? nullptr : selectedOrder_; }

RecordFilter* SQLiteEngine::activeFilter() { return evaluating_ ? nullptr : selectedFilter_; }

void SQLiteEngine::markDirty(size_t record) {
    Order* order = activeOrder();
    if (!order || !order->built || record >= order->keys.size()) return;
    order->dirty.push_back(uint32_t(record));
}

namespace {

// The (key, record) order of an index: ties keep the natural order.
struct KeyLess {
    const std::vector<std::string>& keys;
    bool operator()(uint32_t a, uint32_t b) const {
        int c = keys[a].compare(keys[b]);
        return c < 0 || (c == 0 && a < b);
    }
};

// The first 16 bytes of a key as two numbers that compare as the bytes do
// (zero bytes past the end).
std::pair<uint64_t, uint64_t> keyPrefix(const std::string& key) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) high = high << 8 | bytes[i];
    for (int i = 8; i < 16; ++i) low = low << 8 | bytes[i];
    return {high, low};
}

// Every cache index in (key, index) order, as KeyLess orders them. The sort
// compares the keys' first bytes held beside the indexes, and reaches the
// keys themselves only for equal prefixes: the keys lie all over memory.
void sortByKey(const std::vector<std::string>& keys, std::vector<uint32_t>& sorted) {
    struct Entry {
        std::pair<uint64_t, uint64_t> prefix;
        uint32_t index;
    };
    std::vector<Entry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) entries[i] = {keyPrefix(keys[i]), uint32_t(i)};
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int c = keys[a.index].compare(keys[b.index]);
        return c < 0 || (c == 0 && a.index < b.index);
    });
    sorted.resize(keys.size());
    for (size_t i = 0; i < entries.size(); ++i) sorted[i] = entries[i].index;
}

}  // namespace

Status SQLiteEngine::buildOrder() {
    Order* order = activeOrder();
    if (!order) return {};
    Status status;
    int64_t saved = current_;
    evaluating_ = true;
    auto keyOf = [&](size_t i) {
        current_ = int64_t(i);
        auto key = order->key(i);
        if (key.ok()) return std::move(key).value();
        if (status.ok()) status = key.error();
        return std::string();
    };
    size_t count = records_.size();
    KeyLess less{order->keys};
    if (!order->built || order->dirty.size() > count / 8 + 16) {
        if (!order->built) {
            order->keys.assign(count, std::string());
            for (size_t i = 0; i < count; ++i) order->keys[i] = keyOf(i);
        } else {
            for (uint32_t i : order->dirty) order->keys[i] = keyOf(i);
            for (size_t i = order->keys.size(); i < count; ++i) order->keys.push_back(keyOf(i));
        }
        sortByKey(order->keys, order->sorted);
    } else {
        std::sort(order->dirty.begin(), order->dirty.end());
        order->dirty.erase(std::unique(order->dirty.begin(), order->dirty.end()), order->dirty.end());
        for (uint32_t i : order->dirty) {
            auto at = std::lower_bound(order->sorted.begin(), order->sorted.end(), i, less);
            if (at != order->sorted.end() && *at == i) order->sorted.erase(at);
            order->keys[i] = keyOf(i);
            order->sorted.insert(std::lower_bound(order->sorted.begin(), order->sorted.end(), i, less), i);
        }
        for (size_t i = order->keys.size(); i < count; ++i) {
            order->keys.push_back(keyOf(i));
            uint32_t idx = uint32_t(i);
            order->sorted.insert(std::lower_bound(order->sorted.begin(), order->sorted.end(), idx, less), idx);
        }
    }
    order->dirty.clear();
    order->built = true;
    evaluating_ = false;
    current_ = saved;
    return status;
}

bool SQLiteEngine::isDeleted(size_t record) const {
    return deletedSlot_ >= 0 && records_.printsAs(record, size_t(deletedSlot_), "*");
}

Result<bool> SQLiteEngine::passes(int64_t record) {
    if (isDeleted(size_t(record))) return false;
    RecordFilter* filter = activeFilter();
    if (!filter) return true;
    int64_t saved = current_;
    evaluating_ = true;
    current_ = record;
    auto ok = (*filter)();
    evaluating_ = false;
    current_ = saved;
    return ok;
}

int64_t SQLiteEngine::recordAt(int64_t position) {
    Order* order = activeOrder();
    return order ? int64_t(order->sorted[size_t(position)]) : position;
}

int64_t SQLiteEngine::positionOf(int64_t record) {
    int64_t count = int64_t(records_.size());
    Order* order = activeOrder();
    if (!order || record < 0 || record >= count) return record < 0 ? 0 : (record > count ? count : record);
    KeyLess less{order->keys};
    return std::lower_bound(order->sorted.begin(), order->sorted.end(), uint32_t(record), less) -
           order->sorted.begin();
}

// The first sequence position (natural or key order) from `position` on in
// `direction` (+1/-1) whose record passes the filter; -1 when none does.
Result<int64_t> SQLiteEngine::findVisible(int64_t position, int direction) {
    int64_t count = int64_t(records_.size());
    for (; position >= 0 && position < count; position += direction) {
        bool ok = MORLAC_TRY(passes(recordAt(position)));
        if (ok) return position;
    }
    return int64_t(-1);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

// The walk moves itself only forward in natural order; every other move
// loads the selection first.
bool SQLiteEngine::walksOn() { return walking_ && (stream_ || walkEnded_) && !activeOrder() && !activeFilter(); }

Status SQLiteEngine::goTop() {
    if (walksOn() && current_ == walkFirst_) return {};
    MORLAC_TRY(materialize());
    Status built = buildOrder();
    int64_t found = MORLAC_TRY(findVisible(0, +1));
    if (found < 0 && MORLAC_TRY(catchUp())) {
        built = buildOrder();
        found = MORLAC_TRY(findVisible(0, +1));
    }
    current_ = found < 0 ? int64_t(records_.size()) : recordAt(found);
    return built;
}

Status SQLiteEngine::goBottom() {
    MORLAC_TRY(materialize());
    MORLAC_TRY(catchUp());
    int64_t count = int64_t(records_.size());
    if (count == 0) return {};
    Status built = buildOrder();
    int64_t found = MORLAC_TRY(findVisible(count - 1, -1));
    current_ = found < 0 ? count : recordAt(found);
    return built;
}

Status SQLiteEngine::goEnd() {
    MORLAC_TRY(materialize());
    current_ = int64_t(records_.size());
    return {};
}

Status SQLiteEngine::skip(int64_t n) {
    if (walksOn() && n >= 0) return walkForward(n);
    MORLAC_TRY(materialize());
    int64_t count = int64_t(records_.size());
    if (count == 0) return {};
    Status built = buildOrder();
    int64_t pos = positionOf(current_);
    if (n > 0) {
        // Each step moves to the next visible record. Past the last one,
        // rows that other writers added since may follow.
        for (int64_t step = 0; step < n && pos < count; ++step) {
            int64_t found = MORLAC_TRY(findVisible(pos + 1, +1));
            if (found < 0) {
                int64_t at = recordAt(pos);
                if (MORLAC_TRY(catchUp())) {
                    count = int64_t(records_.size());
                    Status rebuilt = buildOrder();
                    if (built.ok()) built = rebuilt;
                    pos = positionOf(at);
                    found = MORLAC_TRY(findVisible(pos + 1, +1));
                }
            }
            pos = found < 0 ? count : found;
        }
    } else if (n < 0) {
        for (int64_t step = 0; step < -n; ++step) {
            int64_t found = MORLAC_TRY(findVisible(pos - 1, -1));
            if (found < 0) {
                // Nothing visible before: stay on the first visible record.
                if (pos >= count) {
                    found = MORLAC_TRY(findVisible(0, +1));
                    pos = found < 0 ? count : found;
                }
                break;
            }
            pos = found;
        }
    }
    int64_t record = pos < count ? recordAt(pos) : count;
    current_ = record;
    return built;
}

Status SQLiteEngine::goTo(int64_t record) {
    MORLAC_TRY(materialize());
    if (recnoSlot_ < 0) {
        if (record >= 1 && record <= int64_t(records_.size())) current_ = record - 1;
        return {};
    }
    int64_t index = findNumber(record);
    if (index < 0 && record > loadedMax_ && MORLAC_TRY(catchUp())) index = findNumber(record);
    if (index >= 0) current_ = index;
    return {};
}

bool SQLiteEngine::eof() {
    // NOTE: before any selection there is no record to visit, so EOF holds
    // and a program's While !EOF() loop ends.
    if (walking_) return walkEnded_;
    return current_ < 0 || current_ >= int64_t(records_.size());
}

bool SQLiteEngine::bof() {
    return current_ < 0;
}

int64_t SQLiteEngine::recNo() {
    if (walking_) {
        if (recnoSlot_ < 0) return current_ + 1;
        if (walkEnded_) return std::max(lastNumber_, current_) + 1;
        const Value& number = walkField(size_t(recnoSlot_));
        return number.isNumber() ? runtime::saturateInt64(number.asNumber()) : current_ + 1;
    }
    int64_t count = int64_t(records_.size());
    if (recnoSlot_ < 0 || current_ < 0) return current_ + 1;
    if (current_ < count) {
        int64_t number = recordNumber(size_t(current_));
        return number > 0 ? number : current_ + 1;
    }
    // NOTE: past the last record, as xBase's LASTREC() + 1.
    return std::max(count > 0 ? recordNumber(size_t(count - 1)) : 0, count) + 1;
}

int64_t SQLiteEngine::recCount() {
    if (walking_ && stream_) {
        // Counted once, under the walk's snapshot: the rows the walk reads.
        if (walkCount_ < 0) {
            Result<int64_t> rows = countRows();
            if (rows.ok()) walkCount_ = *rows;
        }
        if (walkCount_ >= 0) return walkCount_;
    }
    if (selected_.empty() || query_) return int64_t(records_.size());
    Result<int64_t> stored = storedCount();
    if (stored.ok()) return *stored;
    (void)materialize();
    return int64_t(records_.size());
}

// The selected table's rows as the connection sees them now (inside a walk,
// its snapshot).
Result<int64_t> SQLiteEngine::countRows() {
    if (!db()) return Error("sql: database is closed");
    sqlite3_stmt* count = MORLAC_TRY(prepare("SELECT count(*) FROM " + quoteIdentifier(selected_)));
    int rc = sqlite3_step(count);
    int64_t rows = rc == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_reset(count);
    if (rc != SQLITE_ROW) return dbError(db());
    return rows;
}

namespace {

// The WAL index's header, as SQLite's file format lays it out at the start
// of the -shm file: two copies of 48 bytes (version, an unused word, the
// change counter, the init flag, ..., the last committed frame, the page
// count, frame checksums, WAL salts, the header's checksum), in the host's
// byte order. Every commit and every restart of the WAL stores a new
// header: the second copy, a memory barrier, then the first. A reader takes
// the first, then the second, and trusts them only when they agree.
constexpr size_t kWalHeaderWords = 12;
constexpr uint32_t kWalIndexVersion = 3007000;
constexpr int kWalIndexPageSize = 32768;
using WalHeader = std::array<uint32_t, kWalHeaderWords>;
static_assert(sizeof(WalHeader) == 48);

// One column of text of a statement the engine builds, or "" when it fails.
std::string pragmaText(sqlite3* db, const char* sql) {
    OwnedStmt stmt;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt.stmt, nullptr) != SQLITE_OK || sqlite3_step(stmt.stmt) != SQLITE_ROW)
        return {};
    const unsigned char* text = sqlite3_column_text(stmt.stmt, 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The connection's mapping of the WAL index's first page, through the
// file's own shared-memory method (the pages SQLite itself reads and
// writes, kept mapped while the database stays in WAL mode), or null when
// there is none to read: another journal mode, or exclusive locking, where
// the index may sit in the connection's private memory instead.
uint32_t* walIndexOf(sqlite3* db) {
    if (pragmaText(db, "PRAGMA main.journal_mode") != "wal") return nullptr;
    if (pragmaText(db, "PRAGMA main.locking_mode") != "normal") return nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file) return nullptr;
    const sqlite3_io_methods* methods = file->pMethods;
    if (!methods || methods->iVersion < 2 || !methods->xShmMap) return nullptr;
    // Not extended: a connection that has read the database in WAL mode has
    // the page already, so this finds the existing mapping.
    void volatile* page = nullptr;
    if (methods->xShmMap(file, 0, kWalIndexPageSize, 0, &page) != SQLITE_OK || !page) return nullptr;
    return static_cast<uint32_t*>(const_cast<void*>(page));
}

// The header as it stands, when both copies agree and the index is set up.
// The first copy is loaded before the second (acquire), the mirror of the
// writer's order, so a header caught half written never passes.
bool readWalHeader(uint32_t* index, WalHeader& header) {
    WalHeader second;
    for (size_t i = 0; i < kWalHeaderWords; ++i) header[i] = std::atomic_ref(index[i]).load(std::memory_order_acquire);
    for (size_t i = 0; i < kWalHeaderWords; ++i)
        second[i] = std::atomic_ref(index[kWalHeaderWords + i]).load(std::memory_order_acquire);
    unsigned char initialized = reinterpret_cast<const unsigned char*>(&header[3])[0];  // isInit, byte 12
    return header == second && header[0] == kWalIndexVersion && initialized == 1;
}

}  // namespace

// Raw SQL is about to run: it may add or remove rows, or change the journal
// mode (unmapping the WAL index).
void SQLiteEngine::rawSql() {
    ++writes_;
    walIndex_ = nullptr;
    walIndexSought_ = false;
}

// OPTIMIZATION: a program asks for the count over and over (a loop's
// condition, FOR i := 1 TO LastRec()): the table is counted again only when
// the database may have changed since. Outside a transaction that is told
// by the WAL index's header in shared memory, read with no system call and
// no lock: a commit, by any connection of any process, stores a new header
// before it returns, so a commit that completed before this call has moved
// it. The header is read before the count, whose transaction then sees that
// state or a later one: a header unchanged since says no commit came in
// between. Equal headers after a change would need the 32-bit change
// counter to wrap with the frame count, salts and checksums all alike.
//
// NOTE: the data_version pragma would tell the same, but opens a read
// transaction for it (two locks on the -shm file per call), and
// SQLITE_FCNTL_DATA_VERSION only reports what the connection's last
// transaction saw. Inside a transaction (raw SQL's BEGIN) the count keeps
// to the transaction's snapshot, so that pragma keys it there.
Result<int64_t> SQLiteEngine::storedCount() {
    if (!db()) return Error("sql: database is closed");
    if (sqlite3_txn_state(db(), "main") == SQLITE_TXN_NONE) {
        WalHeader header;
        if (commitStamp(header)) {
            if (count_.byHeader && count_.header == header && count_.table == selected_ && count_.writes == writes_)
                return count_.rows;
            int64_t rows = MORLAC_TRY(countRows());
            count_ = StoredCount{selected_, writes_, true, header, -1, rows};
            return rows;
        }
    }
    return versionedCount();
}

// The count keyed by the data version, read in the transaction the count
// runs in.
Result<int64_t> SQLiteEngine::versionedCount() {
    sqlite3_stmt* pragma = MORLAC_TRY(prepare("PRAGMA data_version"));
    int rc = sqlite3_step(pragma);
    int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(pragma, 0) : 0;
    sqlite3_reset(pragma);
    if (rc != SQLITE_ROW) return dbError(db());
    if (!count_.byHeader && count_.version == version && count_.table == selected_ && count_.writes == writes_)
        return count_.rows;
    int64_t rows = MORLAC_TRY(countRows());
    count_ = StoredCount{selected_, writes_, false, {}, version, rows};
    return rows;
}

bool SQLiteEngine::commitStamp(std::array<uint32_t, 12>& stamp) {
    if (!db()) return false;
    if (!walIndexSought_) {
        walIndex_ = walIndexOf(db());
        walIndexSought_ = true;
    }
    return walIndex_ && readWalHeader(walIndex_, stamp);
}

// OPTIMIZATION: navigation asks at every end it reaches; the query runs only
// when some commit came since the area last read rows (the stamp moved, or
// is unknown).
Result<bool> SQLiteEngine::catchUp() {
    if (selected_.empty() || recnoSlot_ < 0 || walking_) return false;
    std::array<uint32_t, 12> now{};
    bool stamped = false;
    {
        if (!db()) return Error("sql: database is closed");
        stamped = commitStamp(now);
        if (stamped && readStamped_ && now == readStamp_) return false;
        sqlite3_stmt* query = MORLAC_TRY(prepare("SELECT * FROM " + quoteIdentifier(selected_) + " WHERE " +
                                                 quoteIdentifier(kRecnoColumn) + " > ? ORDER BY " +
                                                 quoteIdentifier(kRecnoColumn)));
        // Columns raw SQL added since: the area's rows are read again when it
        // is selected next (see switchArea), not here.
        if (sqlite3_column_count(query) != int(fieldNames_.size())) return false;
        sqlite3_bind_int64(query, 1, loadedMax_);
        int rc;
        bool added = false;
        while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
            int64_t number = sqlite3_column_int64(query, recnoSlot_);
            loadedMax_ = std::max(loadedMax_, number);
            if (findNumber(number) >= 0) continue;  // an append of this engine
            size_t record = records_.addRecord();
            for (size_t field = 0; field < fieldNames_.size(); ++field)
                storeColumn<false>(records_, record, field, query, int(field), dateSlots_[field]);
            added = true;
        }
        Status status = rc == SQLITE_DONE ? Status() : dbError(db());
        sqlite3_reset(query);
        MORLAC_TRY(std::move(status));
        readStamped_ = stamped;
        readStamp_ = now;
        return added;
    }
}

Status SQLiteEngine::reread() {
    if (query_) return {};
    bool end = eof();
    int64_t number = end ? 0 : recNo();
    MORLAC_TRY(selectArea(selected_));
    if (end) return goEnd();
    MORLAC_TRY(materialize());
    if (int64_t index = findNumber(number); index >= 0) {
        current_ = index;
        return {};
    }
    return goEnd();
}

// ---------------------------------------------------------------------------
// Seeks
// ---------------------------------------------------------------------------

Result<bool> SQLiteEngine::seek(std::string_view key) {
    MORLAC_TRY(materialize());
    int64_t count = int64_t(records_.size());
    if (activeOrder()) {
        // NOTE: with a key order, a seek finds the first record in key order
        // whose key starts with the text, and a failed seek goes to end of
        // file, as an xBase index does.
        MORLAC_TRY(buildOrder());
        Order* order = activeOrder();
        const auto& keys = order->keys;
        auto at = std::lower_bound(order->sorted.begin(), order->sorted.end(), key,
                                   [&](uint32_t i, std::string_view k) { return keys[i] < k; });
        for (; at != order->sorted.end(); ++at) {
            std::string_view k = keys[*at];
            if (k.substr(0, key.size()) != key) break;
            bool ok = MORLAC_TRY(passes(int64_t(*at)));
            if (ok) {
                current_ = int64_t(*at);
                return true;
            }
        }
        current_ = count;
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        bool match = false;
        for (size_t field = 0; field < records_.fields() && !match; ++field)
            match = records_.printsAs(size_t(i), field, key);
        if (const auto* extras = records_.extras(size_t(i)); extras && !match) {
            for (size_t e = 0; !match && e < extras->size(); ++e) match = (*extras)[e].second.string() == key;
        }
        if (!match) continue;
        bool ok = MORLAC_TRY(passes(i));
        if (!ok) continue;
        current_ = i;
        return true;
    }
    current_ = count;
    return false;
}

}  // namespace morlac::db
