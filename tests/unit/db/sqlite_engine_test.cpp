// The storage engine over a temporary database: selection and its failures,
// value round trips, appends and write-backs, seeks with and without a key
// order, filters, table locks between engines, raw SQL text forms; the key
// expressions; the database-path resolution.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/config.h"
#include "db/database.h"
#include "db/key_expressions.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "unit/db/db_fixture.h"
#include "unit/lib/natives_helpers.h"
#include "vm/native.h"

namespace morlac::db {
namespace {

using runtime::Value;
using vm::testing::callBuiltin;
using vm::testing::num;
using vm::testing::str;
namespace fs = std::filesystem;

class EngineTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        engine_ = openEngine();
    }
    void TearDown() override {
        engine_.reset();
        DatabaseTest::TearDown();
    }
    void exec(std::string_view sql) {
        auto status = engine_->exec(sql, {});
        ASSERT_TRUE(status.ok()) << sql << ": " << status.error().message();
    }
    std::string field(std::string_view name) { return engine_->fieldGet(name).value().string(); }
    // The engine's selected area.
    WorkArea& area() { return *engine_->selected(); }
    static WorkArea& areaOf(SQLiteEngine& engine) { return *engine.selected(); }
    bool seek(std::string_view key) {
        auto found = engine_->seek(key);
        EXPECT_TRUE(found.ok());
        return found.ok() && found.value();
    }
    // The NAME of every record from the top, in visiting order.
    std::vector<std::string> visit() {
        std::vector<std::string> seen;
        EXPECT_TRUE(engine_->goTop().ok());
        for (int guard = 0; !engine_->eof() && guard < 100; ++guard) {
            seen.push_back(field("NAME"));
            EXPECT_TRUE(engine_->skip(1).ok());
        }
        return seen;
    }

    // T: R_E_C_N_O_, D_E_L_E_T_, NAME (TEXT), QTY (INTEGER); three rows.
    void makeTable() {
        exec("CREATE TABLE T (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
             "NAME TEXT, QTY INTEGER)");
        exec("INSERT INTO T (NAME, QTY) VALUES ('carol', 3), ('alice', 1), ('bob', 2)");
    }

    std::shared_ptr<SQLiteEngine> engine_;
};

TEST_F(EngineTest, SelectionLoadsTheTableAndNavigationClamps) {
    makeTable();
    EXPECT_TRUE(engine_->eof()) << "no selection yet: a While !EOF() loop must end";
    ASSERT_TRUE(engine_->selectArea("t").ok());
    EXPECT_EQ(area().alias(), "T");
    EXPECT_EQ(engine_->recCount(), 3);
    EXPECT_EQ(field("name"), "carol");
    EXPECT_TRUE(engine_->skip(100).ok());
    EXPECT_TRUE(engine_->eof());
    EXPECT_EQ(engine_->recNo(), 4);
    EXPECT_TRUE(engine_->skip(-10).ok());
    EXPECT_EQ(engine_->recNo(), 1);
    EXPECT_TRUE(engine_->bof()) << "a move back past the first record";
    EXPECT_TRUE(area().goTo(0).ok());
    EXPECT_TRUE(area().goTo(4).ok());
    EXPECT_EQ(engine_->recNo(), 1);
    EXPECT_TRUE(area().goTo(3).ok());
    EXPECT_FALSE(engine_->bof());
    EXPECT_EQ(field("NAME"), "bob");
    EXPECT_EQ(engine_->fieldPos("qty"), 4);
}

TEST_F(EngineTest, FailedSelectionLeavesTheEngineAsItWas) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"SA1-X", "invalid table name: \"SA1-X\""},
        {"a\"b", "invalid table name: \"A\\\"B\""},
        {"NOPE", "table NOPE not found: no such table: NOPE"},
    };
    for (const Case& c : cases) {
        auto status = engine_->selectArea(c.name);
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().message(), c.message);
        EXPECT_EQ(area().alias(), "T");
        EXPECT_EQ(area().key(), "T");
        EXPECT_EQ(engine_->fieldPos("NAME"), 3);
        EXPECT_EQ(field("NAME"), "alice");
    }
    ASSERT_TRUE(engine_->append().ok()) << "the previous table still takes appends";
}

TEST_F(EngineTest, EmptyTableHasNoCurrentRecord) {
    exec("CREATE TABLE E (R_E_C_N_O_ INTEGER PRIMARY KEY, NAME TEXT)");
    ASSERT_TRUE(engine_->selectArea("E").ok());
    EXPECT_EQ(engine_->recCount(), 0);
    EXPECT_EQ(engine_->recNo(), 1);
    EXPECT_TRUE(engine_->eof());
    EXPECT_TRUE(engine_->bof()) << "an empty table is at both ends";
    EXPECT_EQ(field("NAME"), "") << "past the end, a field's empty value";
    EXPECT_FALSE(engine_->fieldGet("NOCOLUMN").ok());
    EXPECT_EQ(engine_->fieldPut("NAME", str("x")).error().message(), "no current record");
    EXPECT_EQ(engine_->recLock().error().message(), "RecLock: no current record");
    EXPECT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(engine_->recNo(), 1);
}

TEST_F(EngineTest, AppendInsertsDefaultsAndWriteBackKeepsEveryValue) {
    exec("CREATE TABLE V (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
         "NAME TEXT, QTY INTEGER, PRICE REAL, DUE DATE TEXT, OK INTEGER, NOTE TEXT, DATA BLOB)");
    ASSERT_TRUE(engine_->selectArea("V").ok());
    ASSERT_TRUE(engine_->append().ok());
    EXPECT_TRUE(area().inInsert());
    EXPECT_EQ(engine_->recNo(), engine_->recCount());
    EXPECT_EQ(field(kDeletedColumn), " ");
    EXPECT_EQ(engine_->fieldGet("QTY").value().asNumber(), 0);
    EXPECT_TRUE(engine_->fieldGet("DUE").value().isDate());
    EXPECT_EQ(engine_->fieldGet(kRecnoColumn).value().asNumber(), 1);

    std::string bytes("A\0B\xff", 4);
    ASSERT_TRUE(engine_->fieldPut("name", str("Ann")).ok());
    ASSERT_TRUE(engine_->fieldPut("QTY", num(7)).ok());
    ASSERT_TRUE(engine_->fieldPut("PRICE", num(2.5)).ok());
    ASSERT_TRUE(engine_->fieldPut("DUE", Value::date(runtime::Date::fromCivilUTC(2024, 1, 15))).ok());
    ASSERT_TRUE(engine_->fieldPut("OK", Value::logical(true)).ok());
    ASSERT_TRUE(engine_->fieldPut("NOTE", Value()).ok());
    ASSERT_TRUE(engine_->fieldPut("DATA", str(bytes)).ok());
    EXPECT_EQ(engine_->fieldPut("NOCOLUMN", num(9)).error().message(), "field NOCOLUMN does not exist in alias V");
    EXPECT_EQ(engine_->fieldGet("nocolumn").error().message(), "field NOCOLUMN does not exist in alias V");
    EXPECT_EQ(engine_->fieldPos("NOCOLUMN"), 0);
    EXPECT_EQ(engine_->fieldPut("QTY", str("7")).error().message(), "type mismatch: field QTY is N, the value C");
    ASSERT_TRUE(engine_->recLock().ok());
    EXPECT_TRUE(engine_->recLock().ok()) << "the record held already";
    ASSERT_TRUE(engine_->msUnlock().ok());
    EXPECT_FALSE(area().isLocked());

    auto rows = engine_->queryRows("SELECT NAME, QTY, PRICE, DUE, OK, NOTE IS NULL AS N, typeof(DATA) AS TD FROM V", {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = rows->front();
    EXPECT_EQ(row.at("NAME"), "Ann");
    EXPECT_EQ(row.at("QTY"), "7");
    EXPECT_EQ(row.at("PRICE"), "2.5");
    EXPECT_EQ(row.at("DUE"), "20240115");
    EXPECT_EQ(row.at("OK"), "1");
    EXPECT_EQ(row.at("N"), "1");
    EXPECT_EQ(row.at("TD"), "blob");

    ASSERT_TRUE(engine_->selectArea("V").ok());
    Value due = engine_->fieldGet("DUE").value();
    ASSERT_TRUE(due.isDate());
    EXPECT_EQ(due.string(), "15/01/2024");
    EXPECT_EQ(field("DATA"), bytes);
    EXPECT_TRUE(engine_->fieldGet("NOTE").value().isNil());
}

TEST_F(EngineTest, FieldPutWithoutLockIsLostAtReselection) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", str("zed")).ok());
    EXPECT_TRUE(engine_->msUnlock().ok()) << "no lock: nothing written";
    ASSERT_TRUE(engine_->selectArea("T").ok());
    EXPECT_EQ(field("NAME"), "carol");
    // commitInsert writes an appended record without a lock.
    ASSERT_TRUE(engine_->append().ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", str("dave")).ok());
    ASSERT_TRUE(area().commitInsert().ok());
    EXPECT_FALSE(area().inInsert());
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(field("NAME"), "dave");
}

TEST_F(EngineTest, SeekWithoutOrderMatchesAnyWholeField) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    struct Case {
        const char* key;
        bool found;
        int64_t recno;
    } cases[] = {{"bob", true, 3}, {"1", true, 1}, {"bo", false, 4}, {"carol3", false, 4}, {"2", true, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(seek(c.key), c.found) << c.key;
        EXPECT_EQ(engine_->recNo(), c.recno) << c.key;
    }
}

// The same key order kept by an index of SQLite's and by the area's own
// table of keys (a key SQL cannot compute).
TEST_F(EngineTest, KeyOrderGovernsSeekAndNavigationAndFollowsUpdates) {
    // The index again on a table with a column of the name the statements
    // give the key (it must not stand for the key).
    for (const char* variant : {"index", "index, column ZELVO_KEY", "table of keys"}) {
        SCOPED_TRACE(variant);
        const bool bySql = variant[0] == 'i';
        ASSERT_TRUE(engine_->closeAll().ok());
        exec("DROP TABLE IF EXISTS T");
        makeTable();
        if (std::string_view(variant).find("ZELVO_KEY") != std::string_view::npos) {
            exec("ALTER TABLE T ADD COLUMN ZELVO_KEY TEXT DEFAULT 'zz'");
        }
        KeyOrder order;
        order.text = bySql ? "NAME" : "NAME (evaluated)";
        order.sql = [bySql](const std::vector<ColumnInfo>&) -> std::optional<std::string> {
            if (!bySql) return std::nullopt;
            return "ifnull(\"NAME\", '')";
        };
        order.evaluate = [](KeyRow& row) -> support::Result<KeyValue> {
            const Value* v = row.field("NAME");
            return KeyValue::ofText(v && v->isString() ? v->stringView() : std::string_view());
        };
        engine_->setAreaOrder("T", order);
        ASSERT_TRUE(engine_->selectArea("T").ok());
        EXPECT_EQ(field("NAME"), "alice") << "a selection under an order starts at its top";
        EXPECT_EQ(visit(), (std::vector<std::string>{"alice", "bob", "carol"}));
        EXPECT_TRUE(seek("ca"));
        EXPECT_EQ(engine_->recNo(), 1) << "RecNo stays the physical position";
        EXPECT_FALSE(seek("b0"));
        EXPECT_TRUE(engine_->eof());

        // A changed key and an appended record take their places.
        ASSERT_TRUE(seek("alice"));
        ASSERT_TRUE(engine_->recLock().ok());
        ASSERT_TRUE(engine_->fieldPut("NAME", str("zoe")).ok());
        ASSERT_TRUE(engine_->msUnlock().ok());
        ASSERT_TRUE(engine_->append().ok());
        ASSERT_TRUE(engine_->fieldPut("NAME", str("amy")).ok());
        EXPECT_EQ(visit(), (std::vector<std::string>{"amy", "bob", "carol", "zoe"}));
        ASSERT_TRUE(engine_->goBottom().ok());
        EXPECT_EQ(field("NAME"), "zoe");
        ASSERT_TRUE(engine_->skip(-2).ok());
        EXPECT_EQ(field("NAME"), "bob");
        ASSERT_TRUE(engine_->skip(-5).ok());
        EXPECT_EQ(field("NAME"), "amy");
        EXPECT_TRUE(engine_->bof());
        // A row another writer adds takes its place too.
        auto other = openEngine();
        ASSERT_TRUE(other->exec("INSERT INTO T (NAME, QTY) VALUES ('ann', 9)", {}).ok());
        EXPECT_EQ(visit(), (std::vector<std::string>{"amy", "ann", "bob", "carol", "zoe"}));
        EXPECT_TRUE(seek("an"));
        EXPECT_EQ(field("QTY"), "9");

        engine_->setAreaOrder("T", std::nullopt);
        ASSERT_TRUE(engine_->goTop().ok());
        EXPECT_EQ(field("NAME"), "carol");
    }
}

// One test of the deletion mark: the moves pass over, and DELETED() tells,
// the same records, whether the mark is stored as a text or as bytes.
TEST_F(EngineTest, DeletedMarkIsOneTestForMovesAndDeleted) {
    makeTable();
    exec("UPDATE T SET D_E_L_E_T_ = x'2A' WHERE NAME = 'alice'");
    exec("UPDATE T SET D_E_L_E_T_ = '**' WHERE NAME = 'bob'");
    ASSERT_TRUE(engine_->selectArea("T").ok());
    EXPECT_EQ(visit(), (std::vector<std::string>{"carol", "bob"}));
    for (auto [record, deleted] : {std::pair{1, false}, {2, true}, {3, false}}) {
        ASSERT_TRUE(area().goTo(record).ok());
        EXPECT_EQ(area().deleted(), deleted) << "record " << record;
    }
}

TEST_F(EngineTest, FilterHidesRecordsFromNavigationAndSeek) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    engine_->setAreaFilter("T", [this]() -> support::Result<bool> {
        return engine_->fieldGet("QTY").value().asNumber() != 1;
    });
    EXPECT_EQ(visit(), (std::vector<std::string>{"carol", "bob"}));
    EXPECT_FALSE(seek("alice"));
    ASSERT_TRUE(engine_->goBottom().ok());
    ASSERT_TRUE(engine_->skip(-1).ok());
    EXPECT_EQ(field("NAME"), "carol");
    ASSERT_TRUE(engine_->skip(-1).ok());
    EXPECT_EQ(field("NAME"), "carol") << "stays on the first visible record";
}

TEST_F(EngineTest, RecordLockWaitsBoundedAndIsFreedWhenItsHolderEnds) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(other->selectArea("T").ok());
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(100));
    ASSERT_TRUE(engine_->recLock().ok());
    auto start = std::chrono::steady_clock::now();
    auto refused = other->recLock();
    EXPECT_EQ(refused.error().message(), kRecLockTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));

    // Released by another thread while the second engine waits.
    SQLiteEngine::setLockTimeout(std::chrono::seconds(10));
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(engine_->msUnlock().ok());
    });
    EXPECT_TRUE(other->recLock().ok());
    holder.join();

    // An engine that goes away (its VM ended) gives its lock back.
    other.reset();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(100));
    EXPECT_TRUE(engine_->recLock().ok());
    EXPECT_TRUE(engine_->msUnlock().ok());
    SQLiteEngine::setLockTimeout(saved);
}

// An engine that has read and then waits for a table lock keeps no snapshot
// of the database through the wait: another connection's checkpoint copies
// the whole log and empties it meanwhile.
TEST_F(EngineTest, AWaitForATableLockKeepsNoSnapshot) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(other->selectArea("T").ok());
    ASSERT_TRUE(other->recLock().ok());
    // The holder's raw SQL lets its own snapshot go.
    ASSERT_TRUE(other->exec("UPDATE T SET QTY = 4 WHERE R_E_C_N_O_ = 1", {}).ok());
    ASSERT_TRUE(engine_->selectArea("T").ok());
    EXPECT_EQ(field("NAME"), "carol");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::seconds(30));
    std::atomic<bool> waiting{false};
    support::Status locked;
    std::thread waiter([&] {
        waiting = true;
        locked = engine_->recLock();
    });
    while (!waiting) std::this_thread::yield();
    // Tried until the waiter has let its snapshot go, which the held lock
    // keeps it waiting for.
    int rc = SQLITE_BUSY;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         rc == SQLITE_BUSY && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(other->msUnlock().ok());
    waiter.join();
    SQLiteEngine::setLockTimeout(saved);
    EXPECT_EQ(rc, SQLITE_OK) << "a snapshot kept through the wait holds the log";
    EXPECT_EQ(std::filesystem::file_size(dbPath() + "-wal"), 0u);
    EXPECT_TRUE(locked.ok()) << locked.error().message();
    EXPECT_EQ(field("NAME"), "carol");
}

// Writers and readers of the process whose transactions overlap without
// end (requests that read, write and end) never leave a moment in which the
// log could start again by itself: the checkpoints start it again, so that
// it stays bounded.
TEST_F(EngineTest, TheLogStaysBoundedUnderOverlappingWritersAndReaders) {
    makeTable();
    std::atomic<bool> writing{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            auto reader = openEngine();
            while (writing && reader && reader->selectArea("T").ok()) {
                (void)reader->goTop();
                (void)reader->fieldGet("QTY");
                reader->runEnded();
            }
        });
    }
    std::atomic<uintmax_t> largest{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            auto writer = openEngine();
            for (int row = 0; writer && row < 6000; ++row) {
                (void)writer->exec("INSERT INTO T (NAME, QTY) VALUES ('row', 1)", {});
                std::error_code error;
                uintmax_t size = std::filesystem::file_size(dbPath() + "-wal", error);
                if (!error && size > largest) largest = size;
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    writing = false;
    for (std::thread& reader : readers) reader.join();
    // 3,000 pages of 4 KB start the log again, another 500 for each try
    // that found a reader still reading, each waiting twice as long for the
    // readers as the one before: 14 to 20 MB in the release and sanitizer
    // builds on two processors beside six busy loops (24 to 48 MB there
    // with a wait that does not grow); without a new start the log grows to
    // about 200 MB.
    EXPECT_LT(largest.load(), uintmax_t(40) << 20);
}

// An engine made ready for the next VM (reset) ends its run first: a record
// its areas hold under lock is written, then the lock given back, whether or
// not the run's end was told; a transaction still open is rolled back.
TEST_F(EngineTest, AResetEngineWritesWhatItsRunHeldBeforeItIsReused) {
    makeTable();
    auto other = openEngine();
    auto stored = [&] {
        auto rows = other->queryRows("SELECT GROUP_CONCAT(NAME || QTY) AS S FROM T", {});
        return rows.ok() ? rows.value()[0]["S"] : rows.error().message();
    };
    for (bool told : {false, true}) {
        SCOPED_TRACE(told ? "the run's end told" : "the run's end not told");
        exec("UPDATE T SET QTY = 3 WHERE NAME = 'carol'");
        ASSERT_TRUE(engine_->selectArea("T").ok());
        ASSERT_TRUE(engine_->recLock().ok());
        ASSERT_TRUE(engine_->fieldPut("QTY", Value::number(9)).ok());
        ASSERT_TRUE(engine_->beginTransaction().ok());
        ASSERT_TRUE(engine_->exec("UPDATE T SET NAME = 'zed' WHERE NAME = 'bob'", {}).ok());
        if (told) engine_->runEnded();
        ASSERT_TRUE(engine_->reset());
        EXPECT_EQ(stored(), "carol9,alice1,bob2");
        ASSERT_TRUE(other->selectArea("T").ok());
        EXPECT_TRUE(other->recLock().ok()) << "the lock given back";
        ASSERT_TRUE(other->msUnlock().ok());
        EXPECT_EQ(engine_->selected(), nullptr);
    }
}

// A server's engine, reset between requests, keeps what it learned of a
// table (its columns, its statements) and still starts every request on
// the database as it is: another program's rows, a column it added, a
// table it dropped, and a temporary table of the engine's own raw SQL that
// hides the table; the statements it keeps hold no snapshot (the other
// program's checkpoint copies the whole log).
TEST_F(EngineTest, AReusedEngineSeesEveryChangeToWhatItLearned) {
    makeTable();
    auto other = openEngine();
    auto request = [&](std::string_view table) {
        EXPECT_TRUE(engine_->reset());
        auto selected = engine_->selectArea(table);
        return selected.ok() ? engine_->recCount() : -1;
    };
    EXPECT_EQ(request("T"), 3);
    EXPECT_EQ(engine_->fieldPos("EXTRA"), 0);
    ASSERT_TRUE(other->exec("INSERT INTO T (NAME, QTY) VALUES ('dave', 4)", {}).ok());
    EXPECT_EQ(request("T"), 4);
    ASSERT_TRUE(other->exec("ALTER TABLE T ADD COLUMN EXTRA TEXT DEFAULT 'x'", {}).ok());
    EXPECT_EQ(request("T"), 4);
    EXPECT_GT(engine_->fieldPos("EXTRA"), 0) << "the column added since is read";
    EXPECT_EQ(field("EXTRA"), "x");
    ASSERT_TRUE(engine_->reset());
    auto checkpoint = other->queryRows("PRAGMA wal_checkpoint(TRUNCATE)", {});
    ASSERT_TRUE(checkpoint.ok());
    EXPECT_EQ((*checkpoint)[0]["BUSY"], "0") << "no statement kept holds a snapshot";
    ASSERT_TRUE(other->exec("DROP TABLE T", {}).ok());
    EXPECT_EQ(request("T"), -1) << "a dropped table is not found";
    ASSERT_TRUE(other->exec("CREATE TABLE U (NAME TEXT, QTY NUMERIC)", {}).ok());
    EXPECT_GE(request("U"), 0);
    EXPECT_GT(engine_->fieldPos("QTY"), 0);
    ASSERT_TRUE(engine_->reset());
    ASSERT_TRUE(engine_->exec("CREATE TEMP TABLE U (NAME TEXT)", {}).ok());
    ASSERT_TRUE(engine_->selectArea("U").ok());
    EXPECT_EQ(engine_->fieldPos("QTY"), 0) << "the engine's temporary table hides the other";
    ASSERT_TRUE(engine_->reset());
    ASSERT_TRUE(engine_->selectArea("U").ok());
    EXPECT_GT(engine_->fieldPos("QTY"), 0) << "the reset dropped the temporary table";

    // A key of fields is written in SQL once while the schema stays as it
    // was (the first run's index changes it), and again for the table made
    // anew with another type.
    int written = 0;
    auto ordered = [&] {
        EXPECT_TRUE(engine_->reset());
        KeyOrder order;
        order.text = "QTY";
        order.sqlOfColumns = true;
        order.sql = [&written](const std::vector<ColumnInfo>& columns) -> std::optional<std::string> {
            ++written;
            for (const ColumnInfo& c : columns)
                if (c.name == "QTY") return c.sqlType == "TEXT" ? "ifnull(\"QTY\", '')" : "ifnull(\"QTY\", 0)";
            return std::nullopt;
        };
        order.evaluate = [](KeyRow&) -> support::Result<KeyValue> { return support::Error("not evaluated"); };
        engine_->setAreaOrder("V", order);
        EXPECT_TRUE(engine_->selectArea("V").ok());
        return field("QTY");
    };
    ASSERT_TRUE(other->exec("CREATE TABLE V (QTY NUMERIC); INSERT INTO V (QTY) VALUES (10), (9)", {}).ok());
    for (int run = 0; run < 3; ++run) EXPECT_EQ(ordered(), "9");
    EXPECT_EQ(written, 2);
    ASSERT_TRUE(other->exec("DROP TABLE V; CREATE TABLE V (QTY TEXT); INSERT INTO V (QTY) VALUES ('10'), ('9')", {}).ok());
    for (int run = 0; run < 3; ++run) EXPECT_EQ(ordered(), "10") << "ordered as texts";
    EXPECT_EQ(written, 4);
}

// Another connection keeps the database's write lock: a write waits the
// lock timeout, then fails with the catchable "database is busy"; the
// write-back of a record whose lock was granted waits until the lock is
// free. A stop of the VM ends every wait, the lock's too.
TEST_F(EngineTest, BusyDatabaseFailsCatchablyAndALockedRecordWaitsUntilItIsWritten) {
    makeTable();
    auto other = openEngine();
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(100));
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->recLock().ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", str("held")).ok());
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE", {}).ok());
    auto busy = engine_->exec("INSERT INTO T (NAME) VALUES ('x')", {});
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(vm::isLanguageError(busy.error()));
    EXPECT_EQ(busy.error().message(), "database is busy: database is locked");
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(other->exec("COMMIT", {}).ok());
    });
    ASSERT_TRUE(engine_->msUnlock().ok()) << "past the lock timeout, until the other commits";
    commit.join();
    EXPECT_EQ(engine_->queryRows("SELECT NAME FROM T WHERE R_E_C_N_O_ = 1", {}).value()[0]["NAME"], "held");

    // Stopped: the write-back gives up (the record keeps its lock and its
    // change), and so does a lock's wait, however long the timeout.
    std::stop_source stop;
    engine_->stopWaitsWith(stop.get_token());
    SQLiteEngine::setLockTimeout(std::chrono::seconds(60));
    ASSERT_TRUE(engine_->recLock().ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", str("kept")).ok());
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE", {}).ok());
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_FALSE(engine_->msUnlock().ok());
    stopper.join();
    EXPECT_TRUE(area().isLocked());
    ASSERT_TRUE(other->exec("COMMIT", {}).ok());
    ASSERT_TRUE(other->selectArea("T").ok());
    std::stop_source otherStop;
    other->stopWaitsWith(otherStop.get_token());
    otherStop.request_stop();
    EXPECT_EQ(other->recLock().error().message(), kRecLockTimeout);
    engine_->stopWaitsWith({});
    ASSERT_TRUE(engine_->msUnlock().ok());
    EXPECT_EQ(engine_->queryRows("SELECT NAME FROM T WHERE R_E_C_N_O_ = 1", {}).value()[0]["NAME"], "kept");
    SQLiteEngine::setLockTimeout(saved);
}

TEST_F(EngineTest, RecLockReadsTheStoredRecordAndKeepsTheProgramsAssignments) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(other->selectArea("T").ok());
    // Another engine changes both fields of the first record after this
    // engine read it (a selection reads it at its first use).
    ASSERT_EQ(field("QTY"), "3");
    ASSERT_TRUE(other->recLock().ok());
    ASSERT_TRUE(other->fieldPut("QTY", Value::number(30)).ok());
    ASSERT_TRUE(other->fieldPut("NAME", str("carla")).ok());
    ASSERT_TRUE(other->msUnlock().ok());

    // Assigned before the lock: kept. Not assigned: read afresh.
    ASSERT_TRUE(engine_->fieldPut("NAME", str("mine")).ok());
    EXPECT_EQ(field("QTY"), "3") << "the record as the cursor read it";
    ASSERT_TRUE(engine_->recLock().ok());
    EXPECT_EQ(field("QTY"), "30");
    EXPECT_EQ(field("NAME"), "mine");
    ASSERT_TRUE(engine_->fieldPut("QTY", Value::number(31)).ok());
    ASSERT_TRUE(engine_->msUnlock().ok());
    auto rows = engine_->queryRows("SELECT NAME, QTY FROM T WHERE R_E_C_N_O_ = 1", {}).value();
    EXPECT_EQ(rows[0]["NAME"], "mine");
    EXPECT_EQ(rows[0]["QTY"], "31");

    // Written back, nothing counts as assigned: the next lock reads all.
    ASSERT_TRUE(other->recLock().ok());
    ASSERT_TRUE(other->fieldPut("NAME", str("theirs")).ok());
    ASSERT_TRUE(other->msUnlock().ok());
    ASSERT_TRUE(engine_->recLock().ok());
    EXPECT_EQ(field("NAME"), "theirs");

    // The write-back writes the fields assigned alone: a column raw SQL
    // changed under the lock keeps its change.
    ASSERT_TRUE(engine_->fieldPut("NAME", str("last")).ok());
    ASSERT_TRUE(other->exec("UPDATE T SET QTY = 99 WHERE R_E_C_N_O_ = 1", {}).ok());
    EXPECT_TRUE(engine_->msUnlock().ok());
    rows = engine_->queryRows("SELECT NAME, QTY FROM T WHERE R_E_C_N_O_ = 1", {}).value();
    EXPECT_EQ(rows[0]["NAME"] + " " + rows[0]["QTY"], "last 99");
}

TEST_F(EngineTest, FileAndRecordLocksExcludeOthersAndReadAfresh) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(other->selectArea("T").ok());
    exec("UPDATE T SET QTY = 20 WHERE R_E_C_N_O_ = 2");
    exec("UPDATE T SET QTY = 30 WHERE R_E_C_N_O_ = 3");
    exec("INSERT INTO T (NAME, QTY) VALUES ('dave', 4)");
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(100));

    // A record lock by number reads that record, wherever the cursor is.
    ASSERT_TRUE(area().lockRecord(3).ok());
    ASSERT_TRUE(areaOf(*other).goTo(3).ok());
    EXPECT_EQ(other->recLock().error().message(), kRecLockTimeout);
    EXPECT_EQ(field("NAME"), "carol");
    ASSERT_TRUE(area().goTo(3).ok());
    EXPECT_EQ(field("QTY"), "30");
    ASSERT_TRUE(area().goTo(2).ok());
    EXPECT_EQ(field("QTY"), "20") << "every move reads the stored record";
    EXPECT_TRUE(engine_->recLock().ok()) << "the table's record lock moves to the current record";
    EXPECT_EQ(field("QTY"), "20");
    EXPECT_TRUE(engine_->recLock().ok()) << "the record it holds";
    ASSERT_TRUE(engine_->msUnlock().ok());

    // The file lock excludes the others; the rows stored since are there.
    ASSERT_TRUE(areaOf(*other).lockTable().ok());
    EXPECT_EQ(engine_->recLock().error().message(), kRecLockTimeout);
    EXPECT_EQ(other->recCount(), 4);
    ASSERT_TRUE(other->goBottom().ok());
    EXPECT_EQ(other->fieldGet("NAME").value().string(), "dave");
    EXPECT_EQ(other->recNo(), 4);
    ASSERT_TRUE(other->msUnlock().ok());
    EXPECT_TRUE(engine_->recLock().ok());
    EXPECT_TRUE(engine_->msUnlock().ok());
    SQLiteEngine::setLockTimeout(saved);
}

// Each table's lock is its own: a file lock neither refuses nor is refused
// by locks of other tables, and unlocking one table leaves the others.
TEST_F(EngineTest, FileLocksCoverTheirOwnTableOnly) {
    makeTable();
    exec("CREATE TABLE U (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT)");
    exec("INSERT INTO U (NAME) VALUES ('u1'), ('u2')");
    auto other = openEngine();
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(50));
    // Whether the other engine's lock of the table's record is refused.
    auto refusedBy = [&](std::string_view table, int64_t record = 1) {
        EXPECT_TRUE(other->selectArea(table).ok());
        EXPECT_TRUE(areaOf(*other).goTo(record).ok());
        auto locked = other->recLock();
        EXPECT_TRUE(other->msUnlock().ok());
        return !locked.ok() && locked.error().message() == kRecLockTimeout;
    };

    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(area().lockTable().ok());
    ASSERT_TRUE(engine_->selectArea("U").ok());
    EXPECT_FALSE(area().isLocked()) << "nothing for MsUnlock to give back on U";
    ASSERT_TRUE(area().lockRecord(2).ok());
    ASSERT_TRUE(area().goTo(2).ok());
    ASSERT_TRUE(engine_->recLock().ok()) << "the record lock by number covers the record";
    EXPECT_TRUE(refusedBy("T"));
    EXPECT_TRUE(refusedBy("U", 2));
    EXPECT_FALSE(refusedBy("U", 1)) << "another record of U";
    ASSERT_TRUE(engine_->fieldPut("NAME", str("u2!")).ok());
    ASSERT_TRUE(engine_->msUnlock().ok());
    EXPECT_EQ(engine_->queryRows("SELECT NAME FROM U WHERE R_E_C_N_O_ = 2", {}).value()[0]["NAME"], "u2!");
    EXPECT_TRUE(refusedBy("T")) << "the file lock of T outlives the unlock of U";
    EXPECT_FALSE(refusedBy("U", 2));

    // Record locks of T and U side by side: msUnlock on U writes U's record
    // and gives back U's lock alone; unlockAll writes T's record (its area
    // not selected) and gives back T's record and file locks.
    auto nameOf = [&](std::string_view table) {
        return engine_->queryRows("SELECT NAME FROM " + std::string(table) + " WHERE R_E_C_N_O_ = 1", {})
            .value()[0]["NAME"];
    };
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->recLock().ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", str("t1!")).ok());
    ASSERT_TRUE(engine_->selectArea("U").ok());
    ASSERT_TRUE(engine_->goTop().ok());
    ASSERT_TRUE(engine_->recLock().ok()) << "a record lock of U beside T's";
    ASSERT_TRUE(engine_->fieldPut("NAME", str("u1!")).ok());
    EXPECT_TRUE(refusedBy("U"));
    ASSERT_TRUE(engine_->msUnlock().ok());
    EXPECT_EQ(nameOf("U"), "u1!");
    EXPECT_NE(nameOf("T"), "t1!");
    EXPECT_TRUE(refusedBy("T"));
    EXPECT_FALSE(refusedBy("U"));
    ASSERT_TRUE(engine_->unlockAll().ok());
    EXPECT_EQ(nameOf("T"), "t1!");
    EXPECT_FALSE(refusedBy("T"));
    EXPECT_FALSE(refusedBy("U"));
    SQLiteEngine::setLockTimeout(saved);
}

// Record locks between two engines (two programs, or a program and its
// job): different records of one table are locked and written at once, the
// same record is refused after the wait, FLOCK waits for every record lock
// of the table and refuses them while it lasts, a new record is locked as
// its own, and a transaction keeps the record locks taken inside to its end.
TEST_F(EngineTest, RecordLocksExcludeTheSameRecordAndTheWholeTable) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(other->selectArea("T").ok());
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(50));
    using Step = std::function<support::Status(SQLiteEngine&)>;
    auto lockRecord = [](int64_t record) -> Step {
        return [record](SQLiteEngine& engine) -> support::Status {
            MORLAC_TRY(engine.selected()->goTo(record));
            return engine.recLock();
        };
    };
    const Step flock = [](SQLiteEngine& engine) { return engine.selected()->lockTable(); };
    const Step append = [](SQLiteEngine& engine) { return engine.selected()->appendLocked(); };
    struct Case {
        const char* what;
        Step held;
        Step tried;
        bool taken;
    };
    const Case cases[] = {
        {"another record", lockRecord(1), lockRecord(2), true},
        {"the same record", lockRecord(1), lockRecord(1), false},
        {"a new record beside a held one", lockRecord(1), append, true},
        {"the whole table beside a record", lockRecord(3), flock, false},
        {"a record under the whole table's lock", flock, lockRecord(2), false},
        {"a new record under it", flock, append, false},
        {"the whole table under it", flock, flock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.held(*engine_).ok());
        const int64_t rows = other->recCount();
        support::Status tried = c.tried(*other);
        EXPECT_EQ(tried.ok(), c.taken) << (tried.ok() ? "" : tried.error().message());
        if (!tried.ok()) {
            EXPECT_EQ(tried.error().message(), kRecLockTimeout);
            EXPECT_EQ(other->recCount(), rows) << "a refused append inserts nothing";
        }
        ASSERT_TRUE(other->msUnlock().ok());
        ASSERT_TRUE(engine_->msUnlock().ok());
        EXPECT_TRUE(c.tried(*other).ok()) << "free once the holder lets go";
        ASSERT_TRUE(other->msUnlock().ok());
    }

    // Two records held at once, each written by its holder.
    auto quantities = [&] {
        auto rows = other->queryRows("SELECT GROUP_CONCAT(QTY) AS Q FROM T WHERE R_E_C_N_O_ <= 3", {});
        return rows.ok() ? rows.value()[0]["Q"] : rows.error().message();
    };
    ASSERT_TRUE(lockRecord(1)(*engine_).ok());
    ASSERT_TRUE(lockRecord(2)(*other).ok());
    ASSERT_TRUE(engine_->fieldPut("QTY", num(10)).ok());
    ASSERT_TRUE(other->fieldPut("QTY", num(20)).ok());
    ASSERT_TRUE(other->msUnlock().ok());
    ASSERT_TRUE(engine_->msUnlock().ok());
    EXPECT_EQ(quantities(), "10,20,2");

    // The transaction keeps the records it locked, those it let go too; the
    // others stay free, and once it ends all of them are.
    ASSERT_TRUE(engine_->beginTransaction().ok());
    ASSERT_TRUE(lockRecord(1)(*engine_).ok());
    ASSERT_TRUE(engine_->fieldPut("QTY", num(11)).ok());
    ASSERT_TRUE(engine_->msUnlock().ok());
    ASSERT_TRUE(lockRecord(2)(*engine_).ok());
    EXPECT_FALSE(lockRecord(1)(*other).ok());
    EXPECT_FALSE(lockRecord(2)(*other).ok());
    EXPECT_TRUE(lockRecord(3)(*other).ok());
    ASSERT_TRUE(other->msUnlock().ok());
    EXPECT_FALSE(flock(*other).ok());
    ASSERT_TRUE(engine_->endTransaction().ok());
    EXPECT_TRUE(lockRecord(1)(*other).ok());
    EXPECT_TRUE(lockRecord(2)(*other).ok());
    ASSERT_TRUE(other->msUnlock().ok());
    EXPECT_TRUE(flock(*other).ok());
    ASSERT_TRUE(other->msUnlock().ok());
    EXPECT_EQ(quantities(), "11,20,2");
    SQLiteEngine::setLockTimeout(saved);
}

// Engines on four threads add to three records by turns, each under its
// record's lock: no increment is lost.
TEST_F(EngineTest, RecordLockedIncrementsOnThreadsAddUp) {
    makeTable();
    exec("UPDATE T SET QTY = 0");
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::seconds(30));
    constexpr int kThreads = 4, kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto mine = openEngine();
            if (!mine || !mine->selectArea("T").ok()) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                if (!mine->selected()->goTo((i + t) % 3 + 1).ok() || !mine->recLock().ok()) {
                    ++failures;
                    continue;
                }
                auto quantity = mine->fieldGet("QTY");
                if (!quantity.ok() || !mine->fieldPut("QTY", num(quantity.value().asNumber() + 1)).ok() ||
                    !mine->msUnlock().ok())
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    SQLiteEngine::setLockTimeout(saved);
    EXPECT_EQ(failures.load(), 0);
    auto rows = engine_->queryRows("SELECT GROUP_CONCAT(QTY) AS Q FROM T", {});
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.value()[0]["Q"], "200,200,200");
}

TEST_F(EngineTest, RecordNumbersAreTheStoredOnes) {
    makeTable();
    exec("DELETE FROM T WHERE R_E_C_N_O_ = 2");
    ASSERT_TRUE(engine_->selectArea("T").ok());
    EXPECT_EQ(engine_->recCount(), 2);
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(engine_->recNo(), 3);
    EXPECT_EQ(field("NAME"), "bob");
    ASSERT_TRUE(area().goTo(1).ok());
    EXPECT_EQ(field("NAME"), "carol");
    ASSERT_TRUE(area().goTo(2).ok());
    EXPECT_EQ(field("NAME"), "carol") << "no record has the number 2: the position stays";
    ASSERT_TRUE(area().goTo(3).ok());
    EXPECT_EQ(field("NAME"), "bob");
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(engine_->recNo(), 4) << "past the last record: one more than the highest number";

    // Another engine appends first: this engine's append answers the
    // number its record is stored under, and goTo finds it by that number.
    auto other = openEngine();
    ASSERT_TRUE(other->selectArea("T").ok());
    ASSERT_TRUE(other->append().ok());
    EXPECT_EQ(other->recNo(), 4);
    ASSERT_TRUE(engine_->append().ok());
    EXPECT_EQ(engine_->recNo(), 5);
    ASSERT_TRUE(engine_->fieldPut("NAME", str("eve")).ok());
    ASSERT_TRUE(area().commitInsert().ok());
    ASSERT_TRUE(area().goTo(1).ok());
    ASSERT_TRUE(area().goTo(5).ok());
    EXPECT_EQ(field("NAME"), "eve");
    auto rows = engine_->queryRows("SELECT NAME FROM T WHERE R_E_C_N_O_ = 5", {}).value();
    EXPECT_EQ(rows[0]["NAME"], "eve");
}

// The cursor goes on with the statement that found its record while it moves
// the same way, and asks again from its record for any other move. These
// cases cross between the two.
TEST_F(EngineTest, AWalkKeepsItsPlaceWhenTheRowsAreLoaded) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(engine_->recCount(), 3);
    EXPECT_EQ(field("NAME"), "alice");
    ASSERT_TRUE(engine_->skip(-1).ok());
    EXPECT_EQ(field("NAME"), "carol");
    EXPECT_EQ(engine_->recNo(), 1);

    // A failed selection in the middle of a walk leaves its row readable,
    // and the walk goes on from it.
    ASSERT_TRUE(engine_->goTop().ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_FALSE(engine_->selectArea("NOPE").ok());
    EXPECT_EQ(field("NAME"), "alice");
    EXPECT_EQ(engine_->recNo(), 2);
    EXPECT_FALSE(engine_->eof());
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(field("NAME"), "bob");
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_TRUE(engine_->eof());
    EXPECT_EQ(engine_->recNo(), 4);

    // The walk's end: every move and write after it sees the same records.
    ASSERT_TRUE(engine_->goTop().ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_TRUE(engine_->eof());
    ASSERT_TRUE(engine_->skip(-1).ok());
    EXPECT_EQ(field("NAME"), "bob");
    ASSERT_TRUE(engine_->fieldPut("QTY", Value::number(9)).ok());
    EXPECT_EQ(field("QTY"), "9");
}

// The area's statements select the fields read so far: a field first read
// in the middle of a walk, in a key order, or after a lock, reads right,
// and so does every field afterwards.
TEST_F(EngineTest, FieldsFirstReadLateReadRight) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    std::vector<std::string> seen;
    for (int guard = 0; !engine_->eof() && guard < 10; ++guard) {
        std::string line = field("NAME");
        if (engine_->recNo() >= 2) line += "/" + field("QTY") + "/" + field(kRecnoColumn);
        seen.push_back(line);
        ASSERT_TRUE(engine_->skip(1).ok());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"carol", "alice/1/2", "bob/2/3"}));
    ASSERT_TRUE(engine_->skip(-1).ok());
    EXPECT_EQ(field("D_E_L_E_T_") + field("NAME") + field("QTY"), " bob2");
    EXPECT_TRUE(seek("2")) << "a seek without a key compares every field";
    EXPECT_EQ(field("NAME"), "alice");
    ASSERT_TRUE(engine_->recLock().ok());
    ASSERT_TRUE(engine_->fieldPut("QTY", Value::number(7)).ok());
    ASSERT_TRUE(engine_->msUnlock().ok());
    ASSERT_TRUE(engine_->goTop().ok());
    EXPECT_EQ(visit(), (std::vector<std::string>{"carol", "alice", "bob"}));
    ASSERT_TRUE(area().goTo(2).ok());
    EXPECT_EQ(field("QTY"), "7");
}

// A column a raw INSERT left NULL reads as its field's empty value: in a
// table's area by its type (read with the record, read later, read afresh
// under a lock), in a query's area as the query's values come (a number
// 0, a date's text ""), and Nil where a computed column has no type.
TEST_F(EngineTest, NullColumnsReadAsTheirFieldsEmptyValues) {
    exec("CREATE TABLE N (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', C TEXT, "
         "Q INTEGER, P REAL, D DATE TEXT, B BOOLEAN, M BLOB, U)");
    exec("INSERT INTO N (C) VALUES (NULL)");
    const std::vector<std::string> names = {"C", "Q", "P", "D", "B", "M", "U", "D_E_L_E_T_"};
    auto read = [&] {
        std::string out;
        for (const std::string& name : names) {
            Value v = engine_->fieldGet(name).value();
            out += std::string(runtime::valType(v)) + "[" + v.string() + "]";
        }
        return out;
    };
    const std::string empty = "C[]N[0]N[0]D[  /  /    ]L[.F.]C[]C[]C[ ]";
    ASSERT_TRUE(engine_->selectArea("N").ok());
    EXPECT_EQ(engine_->fieldGet("C").value().string(), "");  // the first field read alone
    EXPECT_EQ(read(), empty);
    ASSERT_TRUE(engine_->recLock().ok());
    EXPECT_EQ(read(), empty);
    ASSERT_TRUE(engine_->msUnlock().ok());
    ASSERT_TRUE(engine_->openQuery("Q1", "SELECT C, Q, D, B, NULL AS X, C || 'x' AS Y FROM N").ok());
    std::string query;
    for (const char* name : {"C", "Q", "D", "B", "X", "Y"}) {
        Value v = engine_->fieldGet(name).value();
        query += std::string(runtime::valType(v)) + "[" + v.string() + "]";
    }
    EXPECT_EQ(query, "C[]N[0]C[]N[0]U[Nil]U[Nil]");
}

// A query's copy of its rows, made once the area goes back or to its end,
// goes with the area.
TEST_F(EngineTest, AQuerysCopyGoesWithItsArea) {
    makeTable();
    auto temporary = [&] {
        auto rows = engine_->queryRows("SELECT count(*) AS N FROM temp.sqlite_master WHERE type = 'table'", {});
        return rows.ok() ? rows->at(0).at("N") : rows.error().message();
    };
    ASSERT_TRUE(engine_->openQuery("Q", "SELECT NAME FROM T").ok());
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(field("NAME"), "bob");
    EXPECT_EQ(temporary(), "1");
    ASSERT_TRUE(engine_->closeArea(area()).ok());
    EXPECT_EQ(temporary(), "0");
}

// A walk's statement reads one snapshot of the database; a commit of any
// connection since it began makes the next move ask again, from the record
// it stands on.
TEST_F(EngineTest, AWalkSeesWhatWasCommittedAtItsNextMove) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    ASSERT_TRUE(other->exec("UPDATE T SET NAME = 'bobby' WHERE R_E_C_N_O_ = 3", {}).ok());
    ASSERT_TRUE(other->exec("INSERT INTO T (NAME, QTY) VALUES ('dave', 4)", {}).ok());
    EXPECT_EQ(engine_->recCount(), 4) << "the count is of the rows stored now";
    EXPECT_EQ(field("NAME"), "alice");
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(field("NAME"), "bobby") << "the move reads what was committed";
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(field("NAME"), "dave") << "and the rows committed since";
    EXPECT_EQ(engine_->recCount(), 4);
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_TRUE(engine_->eof());
    ASSERT_TRUE(engine_->goTop().ok());
    std::vector<std::string> seen = visit();
    EXPECT_EQ(seen, (std::vector<std::string>{"carol", "alice", "bobby", "dave"}));

    // Raw SQL in the middle of a walk reads the database as it is now.
    ASSERT_TRUE(engine_->goTop().ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    ASSERT_TRUE(other->exec("UPDATE T SET QTY = 10 WHERE R_E_C_N_O_ = 1", {}).ok());
    auto rows = engine_->queryRows("SELECT QTY FROM T WHERE R_E_C_N_O_ = 1", {});
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ((*rows)[0]["QTY"], "10");
    EXPECT_EQ(field("NAME"), "alice") << "the cursor keeps its record";
    EXPECT_EQ(engine_->recCount(), 4);
}

// The count is the table's in the database, whichever writer added or took
// away rows since the selection; counted again only when something changed.
TEST_F(EngineTest, RecCountFollowsEveryWriter) {
    makeTable();
    auto other = openEngine();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(engine_->recCount(), 3);
    ASSERT_TRUE(other->selectArea("T").ok());
    ASSERT_TRUE(other->append().ok());
    EXPECT_EQ(engine_->recCount(), 4) << "another engine's append";
    ASSERT_TRUE(engine_->append().ok());
    EXPECT_EQ(engine_->recNo(), 5);
    EXPECT_EQ(engine_->recCount(), 5) << "its own append, after the other's";
    EXPECT_EQ(other->recCount(), 5);
    exec("DELETE FROM T WHERE R_E_C_N_O_ < 4");
    EXPECT_EQ(engine_->recCount(), 2) << "its own raw SQL";
    exec("DROP TABLE T");
    makeTable();
    EXPECT_EQ(engine_->recCount(), 3) << "the table made anew";
    ASSERT_TRUE(other->exec("INSERT INTO T (NAME) VALUES ('dave')", {}).ok());
    EXPECT_EQ(engine_->recCount(), 4);
    exec("CREATE TABLE U (R_E_C_N_O_ INTEGER PRIMARY KEY, NAME TEXT)");
    ASSERT_TRUE(engine_->selectArea("U").ok());
    EXPECT_EQ(engine_->recCount(), 0) << "the count is of the selected table";
}

// Raw SQL may take the database out of WAL mode, which unmaps the shared
// memory the count watches for commits: the count then follows writers
// without it, and with it again once another connection restores WAL.
TEST_F(EngineTest, RecCountFollowsTheJournalModeRawSqlSets) {
    makeTable();
    ASSERT_TRUE(engine_->selectArea("T").ok());
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(engine_->recCount(), 3);
    auto mode = engine_->queryRows("PRAGMA journal_mode=DELETE", {});
    ASSERT_TRUE(mode.ok());
    ASSERT_EQ(mode->at(0).at("JOURNAL_MODE"), "delete");
    exec("INSERT INTO T (NAME) VALUES ('dave')");
    EXPECT_EQ(engine_->recCount(), 4) << "its own raw SQL, out of WAL mode";
    EXPECT_EQ(engine_->recCount(), 4);
    auto other = openEngine();  // opening sets WAL mode again
    ASSERT_TRUE(other->selectArea("T").ok());
    ASSERT_TRUE(other->append().ok());
    EXPECT_EQ(engine_->recCount(), 5) << "another engine's append, back in WAL mode";
    ASSERT_TRUE(other->append().ok());
    EXPECT_EQ(engine_->recCount(), 6);
}

TEST_F(EngineTest, QueryRowsGiveTheTextForms) {
    auto rows = engine_->queryRows("SELECT 1 AS a, NULL AS b, 2.5 AS c, 1000000.0 AS d, 0.00000015 AS e, "
                                   "x'4142' AS f, 100000.0 AS g, 2737654.57 AS h",
                                   {});
    ASSERT_TRUE(rows.ok());
    const auto& row = rows->front();
    EXPECT_EQ(row.at("A"), "1");
    EXPECT_EQ(row.at("B"), "");
    EXPECT_EQ(row.at("C"), "2.5");
    // A REAL reads as the number prints.
    EXPECT_EQ(row.at("D"), "1000000");
    EXPECT_EQ(row.at("E"), "1.5e-07");
    EXPECT_EQ(row.at("F"), "[65 66]");
    EXPECT_EQ(row.at("G"), "100000");
    EXPECT_EQ(row.at("H"), "2737654.57");
    auto ordered = engine_->queryRowsOrdered("SELECT ? AS Name", std::vector<Value>{str("x")});
    ASSERT_TRUE(ordered.ok());
    EXPECT_EQ(ordered->columns, (std::vector<std::string>{"Name"}));
    EXPECT_EQ(ordered->rows.at(0).at(0).string(), "x");
    EXPECT_FALSE(engine_->exec("SELEC nonsense", {}).ok());

    // SQL text ends at a NUL byte, as SQLite reads it: what follows never runs
    // (and a text starting with one is no endless loop).
    using namespace std::string_literals;
    EXPECT_TRUE(engine_->exec("\0CREATE TABLE NUL_FIRST (A)"s, {}).ok());
    EXPECT_TRUE(engine_->exec("CREATE TABLE NUL_END (A);\0CREATE TABLE NUL_AFTER (A)"s, {}).ok());
    auto tables = engine_->queryRows("SELECT name FROM sqlite_master WHERE name LIKE 'NUL%' ORDER BY name", {});
    ASSERT_TRUE(tables.ok());
    ASSERT_EQ(tables->size(), 1u);
    EXPECT_EQ(tables->front().at("NAME"), "NUL_END");
}

TEST_F(EngineTest, DatabaseFileIsOwnerOnly) {
    std::string nested = path("a/b/new.db");
    auto engine = SQLiteEngine::open(nested);
    ASSERT_TRUE(engine.ok()) << engine.error().message();
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every connection gets the engine's settings.
    for (auto [pragma, expected] : {std::pair{"journal_mode", "wal"}, std::pair{"synchronous", "1"},
                                    std::pair{"foreign_keys", "1"}}) {
        auto rows = (*engine)->queryRows(std::string("PRAGMA ") + pragma, {});
        ASSERT_TRUE(rows.ok() && rows->size() == 1) << pragma;
        EXPECT_EQ(rows->front().begin()->second, expected) << pragma;
    }
    // A file that is no database is refused.
    std::ofstream(path("junk.db")) << std::string(200, 'x');
    EXPECT_FALSE(SQLiteEngine::open(path("junk.db")).ok());
}

// ---------------------------------------------------------------------------
// Key expressions
// ---------------------------------------------------------------------------

TEST_F(EngineTest, KeyExpressionsEvaluateOverTheRecord) {
    exec("CREATE TABLE K (R_E_C_N_O_ INTEGER PRIMARY KEY, FIL TEXT, COD TEXT, DUE DATE TEXT, QTY INTEGER)");
    exec("INSERT INTO K (FIL, COD, DUE, QTY) VALUES ('01', 'A7', '20240115', 42)");
    ASSERT_TRUE(engine_->selectArea("K").ok());
    auto vm = vm::testing::emptyVM();
    KeyRow& row = engine_->selected()->currentRow();
    // Each key of the first record (a number's as its text); where SQL can
    // compute the key, it gives the evaluator's for every record (NULL and
    // blank fields too).
    auto shown = [](const Value& value) {
        KeyValue key = KeyValue::of(value);
        return key.number ? runtime::numberText(key.value) : key.text;
    };
    struct Case {
        const char* text;
        const char* key;
        bool sql;
    } cases[] = {
        {"FIL+COD", "01A7", true},
        {"k->fil + cod", "01A7", true},
        {"DTOS(DUE)", "20240115", true},
        {"FIL + Upper('x') + Str(QTY, 4)", "01X  42", false},
        {"QTY * 2", "84", false},
        {"QTY", "42", true},
        {"DUE", "20240115", true},
        {"(FIL)", "01", true},
        {"FIL + \"x'y\" + DTOS(DUE)", "01x'y20240115", true},
        {"FIL + DUE", "", false},
    };
    // Dates another program stored otherwise: as DD/MM/YYYY (read as
    // dates), a day no month has, another layout, bytes.
    exec("INSERT INTO K (FIL, COD, DUE, QTY) VALUES ('02', NULL, '', 0), (NULL, 'B', NULL, 1), ('03', ' ', '  ', 2), "
         "('04', 'C', '20240101', NULL), ('05', 'D', '29/02/2024', 3), ('06', 'E', '20230229', 4), "
         "('07', 'F', '2024-01-15', 5), ('08', 'G', '31/04/2024', 6), ('09', 'H', X'2020', 7), "
         "('10', 'I', '00000229', 8), ('11', 'J', '21000229', 9), ('12', 'K', '2024011a', 10)");
    std::vector<ColumnInfo> columns = engine_->selected()->columns();
    auto own = [](std::string_view) { return false; };
    for (const Case& c : cases) {
        auto expr = KeyExpression::compile(c.text);
        ASSERT_TRUE(expr.ok()) << c.text << ": " << expr.error().message();
        ASSERT_TRUE(engine_->goTop().ok());
        auto key = expr->evaluate(*vm, row);
        if (c.key[0]) {
            ASSERT_TRUE(key.ok()) << c.text << ": " << key.error().message();
            EXPECT_EQ(shown(*key), c.key) << c.text;
        }
        std::optional<std::string> sql = expr->sql(columns, own);
        EXPECT_EQ(sql.has_value(), c.sql) << c.text;
        if (!sql) continue;
        auto stored = engine_->queryRows("SELECT " + *sql + " AS KEY FROM K ORDER BY R_E_C_N_O_", {});
        ASSERT_TRUE(stored.ok()) << *sql << ": " << stored.error().message();
        for (const auto& each : *stored) {
            auto evaluated = expr->evaluate(*vm, row);
            ASSERT_TRUE(evaluated.ok());
            EXPECT_EQ(each.at("KEY"), shown(*evaluated)) << c.text << " at record " << engine_->recNo();
            ASSERT_TRUE(engine_->skip(1).ok());
        }
    }
    auto dtos = KeyExpression::compile("DTOS(DUE)");
    EXPECT_FALSE(dtos->sql(columns, [](std::string_view name) { return name == "DTOS"; }))
        << "a function the program defines is the program's";
    const std::string deep(500, '(');
    for (std::string_view bad : {std::string_view(""), std::string_view("FIL +"), std::string_view("F("),
                                 std::string_view("'open"), std::string_view("FIL COD"), std::string_view(deep)}) {
        EXPECT_FALSE(KeyExpression::compile(bad).ok()) << bad;
    }
    auto unknown = KeyExpression::compile("NOSUCHFN(FIL)");
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown->evaluate(*vm, row).error().message(), "unknown function: NOSUCHFN");
}

// STR and SUBSTR of fields, written in SQL, give the built-ins' texts on
// every record: numbers on either side of each edge where STR's rounding
// turns (a half unit of the last decimal, and the number just below it
// whose 15 digits already round up to that half), negatives, signed zeros,
// the infinities, whole numbers beyond 2^53, NULL, widths that overflow,
// and texts with bytes of several-byte characters, empty or NULL.
TEST_F(EngineTest, StrAndSubstrKeysInSqlGiveTheBuiltinsTexts) {
    exec("CREATE TABLE K (R_E_C_N_O_ INTEGER PRIMARY KEY, C TEXT, P REAL, Q INTEGER)");
    std::vector<double> numbers = {0.0, 1.005, 2.675, 0.285, 0.5, 2.5, 0.005, 0.045, 9.995, 99999999.995,
                                   999999999999.5, 0.4999999999999995, 1e15, 1e300, 5e-324, 1e-7,
                                   HUGE_VAL, 9007199254740993.0, 123456789.125, 0.1 + 0.2};
    std::mt19937_64 random(7);
    for (int decimals = 0; decimals <= 2; ++decimals) {
        for (int i = 0; i < 165; ++i) {
            // t units below the edge, with 0 to 14 digits (the last ones
            // all nines: the widest texts); the edge where 15 digits round
            // up to t + 1/2 is ((2t + 1) 10^g - 1) / (2 10^(d + g)).
            const int digits = i < 150 ? int(random() % 15) : i - 150;
            const int64_t low = digits == 0 ? 0 : int64_t(std::pow(10.0, digits - 1));
            const int64_t t = digits == 0 ? 0 : i < 150 ? low + int64_t(random() % uint64_t(low * 9)) : low * 10 - 1;
            const int64_t g = 15 - digits;
            const double scale = std::pow(10.0, double(decimals));
            const double below = double((2 * t + 1) * int64_t(std::pow(10.0, double(g))) - 1) /
                                 (2 * scale * std::pow(10.0, double(g)));
            const double half = double(2 * t + 1) / (2 * scale);
            for (double v : {below, half, double(t) / scale}) {
                numbers.insert(numbers.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
            }
        }
    }
    ASSERT_TRUE(engine_->exec("BEGIN", {}).ok());
    for (double v : numbers) {
        for (double signed_ : {v, -v}) {
            Value args[] = {Value::number(signed_)};
            ASSERT_TRUE(engine_->exec("INSERT INTO K (P) VALUES (?)", args).ok());
        }
    }
    exec("INSERT INTO K (C, Q) VALUES ('abcdef', -9223372036854775808), (NULL, 9223372036854775807), "
         "('', 9007199254740993), ('a\xC3\xA7\xC3\xA3o', -7), ('x', NULL), (NULL, 12)");
    ASSERT_TRUE(engine_->exec("COMMIT", {}).ok());
    ASSERT_TRUE(engine_->selectArea("K").ok());
    auto vm = vm::testing::emptyVM();
    KeyRow& row = engine_->selected()->currentRow();
    std::vector<ColumnInfo> columns = engine_->selected()->columns();
    auto own = [](std::string_view) { return false; };
    struct Case {
        const char* text;
        bool sql;
    } cases[] = {
        {"STR(P, 12, 2)", true}, {"Str(p,4,2)", true},      {"STR(P, 3, 2)", true},    {"STR(P, 5, 1)", true},
        {"STR(P, 10)", true},    {"STR(P, 2)", true},       {"STR(P, 1, 0)", true},    {"STR(P, 15, 2)", true},
        {"STR(P, 14)", true},    {"STR(P, 6, -1)", true},   {"STR(Q, 14)", true},      {"STR(Q, 6, 2)", true},
        {"STR(P)", false},       {"STR(P, 16, 2)", false},  {"STR(P, 12, 3)", false},  {"STR(P, 0)", false},
        {"STR(P + 0, 12, 2)", false}, {"STR(C, 5)", false},
        {"SUBSTR(C, 2, 3)", true},    {"SUBSTR(C, 0, 2)", true}, {"SUBSTR(C, -1)", true}, {"SUBSTR(C, 3)", true},
        {"SUBSTR(C, 2, 0)", true},    {"SUBSTR(C, 2, -1)", true}, {"SUBSTR(C + 'xy', 3, 2)", true},
        {"C + SUBSTR(STR(Q, 10), 8) + STR(P, 9, 2)", true}, {"SUBSTR(C, Q)", false},
    };
    for (const Case& c : cases) {
        auto expr = KeyExpression::compile(c.text);
        ASSERT_TRUE(expr.ok()) << c.text;
        std::optional<std::string> sql = expr->sql(columns, own);
        EXPECT_EQ(sql.has_value(), c.sql) << c.text;
        if (!sql) continue;
        auto stored = engine_->queryRows("SELECT " + *sql + " AS KEY FROM K ORDER BY R_E_C_N_O_", {});
        ASSERT_TRUE(stored.ok()) << *sql << ": " << stored.error().message();
        ASSERT_TRUE(engine_->goTop().ok());
        int differ = 0;
        for (const auto& each : *stored) {
            auto evaluated = expr->evaluate(*vm, row);
            ASSERT_TRUE(evaluated.ok()) << c.text;
            const std::string want = KeyValue::of(*evaluated).text;
            if (each.at("KEY") != want && ++differ <= 5) {
                ADD_FAILURE() << c.text << " at " << engine_->fieldGet("P")->string() << ": SQL '" << each.at("KEY")
                              << "', built-in '" << want << "'";
            }
            ASSERT_TRUE(engine_->skip(1).ok());
        }
        EXPECT_TRUE(engine_->eof()) << c.text;
    }
}

// Every key form written in SQL orders and seeks as the same key computed
// by the built-ins, over generated rows whose fields hold what a field can
// hold: NULL, empty texts and blanks, bytes above 127 and a NUL, bytes
// stored as a BLOB, negatives, signed zeros, whole numbers past 2^53, the
// infinities, texts in numeric columns, empty and malformed dates, values
// another program wrote by SQL and values written through the area. Two
// areas of one table: one keyed by the index over the key's SQL, one by the
// built-ins' keys (the order's table of keys); their walks both ways and
// their exact, soft and last seeks must agree.
TEST_F(EngineTest, KeysInSqlOrderAndSeekAsTheBuiltinsKeys) {
    exec("CREATE TABLE K (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', C TEXT, "
         "C2 VARCHAR(6), N REAL, Q INTEGER, D DATE TEXT)");
    const std::vector<std::string> texts = {
        "NULL",  "''",     "' '",          "'  '",   "'a'",     "'ab'",   "'abc'",       "' a'",
        "'A'",   "'Z9'",   "'zz'",         "x''",    "x'61'",   "x'6162'", "x'FF'",      "'\xC3\xA9t\xC3\xA9'",
        "x'C3'", "CAST(x'FFFE41' AS TEXT)", "12",     "CAST(x'610062' AS TEXT)", "'abcdefgh'"};
    const std::vector<std::string> numbers = {
        "NULL",     "0",        "-0.0",        "1",          "-1",    "0.5",    "-0.005", "1.005",
        "2.675",    "99.995",   "1e15",        "-1e15",      "123456789.125", "1e300",  "9e999",  "-9e999",
        "'abc'",    "''",       "' '",         "x'3132'",    "'1e3'", "-12.5",  "0.045",  "999999.995"};
    const std::vector<std::string> integers = {"NULL", "0", "7", "-7", "9007199254740993", "9007199254740992",
                                               "-9223372036854775808", "9223372036854775807", "'xyz'", "x'00'",
                                               "2.5", "1e20", "''"};
    const std::vector<std::string> dates = {
        "NULL",       "''",         "'        '", "'20240115'", "'15/01/2024'", "'29/02/2024'", "'20230229'",
        "'2024-01-15'", "20240115", "20240115.0", "x'3230323430313135'", "'00000229'", "'21000229'",
        "'2024011a'", "' 20240115'", "'19000101'", "x''"};
    std::mt19937 random(84);
    auto pick = [&](const std::vector<std::string>& pool) { return pool[random() % pool.size()]; };
    ASSERT_TRUE(engine_->exec("BEGIN", {}).ok());
    for (int i = 0; i < 160; ++i) {
        exec("INSERT INTO K (D_E_L_E_T_, C, C2, N, Q, D) VALUES (" + std::string(i % 23 == 5 ? "'*'" : "' '") +
             ", " + pick(texts) + ", " + pick(texts) + ", " + pick(numbers) + ", " + pick(integers) + ", " +
             pick(dates) + ")");
    }
    ASSERT_TRUE(engine_->exec("COMMIT", {}).ok());
    // Records a program wrote through its area: empty texts, dates, numbers.
    ASSERT_TRUE(engine_->selectArea("K").ok());
    const Value written[][4] = {
        {str(""), str(""), num(0), Value::date(runtime::Date::empty())},
        {str("b"), str("\xC3\xA7"), num(-3.5), Value::date(runtime::Date::fromCivilUTC(2024, 2, 29))},
        {str(" "), Value(), num(1e16), Value()},
    };
    for (const auto& row : written) {
        ASSERT_TRUE(engine_->append().ok());
        ASSERT_TRUE(engine_->fieldPut("C", row[0]).ok());
        ASSERT_TRUE(engine_->fieldPut("C2", row[1]).ok());
        ASSERT_TRUE(engine_->fieldPut("N", row[2]).ok());
        ASSERT_TRUE(engine_->fieldPut("D", row[3]).ok());
        ASSERT_TRUE(area().commitInsert().ok());
    }
    auto vm = vm::testing::emptyVM();
    std::vector<ColumnInfo> columns = area().columns();
    auto own = [](std::string_view) { return false; };
    const char* forms[] = {
        "C",           "C2",           "N",              "Q",                   "D",
        "DTOS(D)",     "STR(N,10)",    "STR(N,12,2)",    "STR(N,5,1)",          "STR(Q,14)",
        "SUBSTR(C,1,2)", "SUBSTR(C,2)", "SUBSTR(C,0,3)", "C+SUBSTR(C2,1,2)",    "SUBSTR(C,1,2)+C2",
        "SUBSTR(DTOS(D),1,6)", "SUBSTR(STR(N,10,2),3,5)", "C+DTOS(D)", "'X'+C2", "DTOS(D)+STR(Q,8)",
    };
    engine_->nameArea("KS", "K");
    engine_->nameArea("KC", "K");
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        auto expr = KeyExpression::compile(form);
        ASSERT_TRUE(expr.ok());
        const std::optional<std::string> sql = expr->sql(columns, own);
        ASSERT_TRUE(sql.has_value()) << "a form SQL is to give";
        auto key = std::make_shared<KeyExpression>(*expr);
        auto evaluate = [&vm, key](KeyRow& row) -> support::Result<KeyValue> {
            return KeyValue::of(MORLAC_TRY(key->evaluate(*vm, row)));
        };
        engine_->setAreaOrder("KS", KeyOrder{form, [sql](const std::vector<ColumnInfo>&) { return sql; }, evaluate});
        engine_->setAreaOrder("KC", KeyOrder{std::string(form) + " (computed)",
                                             [](const std::vector<ColumnInfo>&) { return std::optional<std::string>(); },
                                             evaluate});
        WorkArea& bySql = *engine_->select("KS").value();
        WorkArea& computed = *engine_->select("KC").value();
        // Both walks, each way.
        auto walk = [](WorkArea& a, bool back) {
            std::vector<int64_t> seen;
            EXPECT_TRUE((back ? a.goBottom() : a.goTop()).ok());
            for (int guard = 0; !(back ? a.bof() : a.eof()) && guard < 400; ++guard) {
                seen.push_back(a.recNo());
                EXPECT_TRUE(a.skip(back ? -1 : 1).ok());
            }
            return seen;
        };
        if (walk(bySql, false) != walk(computed, false) || walk(bySql, true) != walk(computed, true)) {
            ADD_FAILURE() << "the walks differ";
            continue;
        }
        // What to seek: each record's key, pieces of it and keys around it.
        std::vector<Value> wanted = {str(""), str(" "), str("\xFF"), num(0), num(-1)};
        ASSERT_TRUE(computed.goTop().ok());
        for (int guard = 0; !computed.eof() && guard < 400; ++guard) {
            auto value = key->evaluate(*vm, computed.currentRow());
            ASSERT_TRUE(value.ok());
            const KeyValue k = KeyValue::of(*value);
            if (k.number) {
                wanted.insert(wanted.end(), {num(k.value), num(std::nextafter(k.value, HUGE_VAL))});
            } else {
                wanted.insert(wanted.end(), {str(k.text), str(k.text.substr(0, k.text.size() / 2)),
                                             str(k.text + "~"), str(k.text.substr(0, 1))});
            }
            ASSERT_TRUE(computed.skip(1).ok());
        }
        int differ = 0;
        for (const Value& w : wanted) {
            for (auto [soft, last] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
                auto a = bySql.seek(w, soft, last);
                auto b = computed.seek(w, soft, last);
                ASSERT_TRUE(a.ok() && b.ok());
                if ((*a != *b || bySql.eof() != computed.eof() || bySql.recNo() != computed.recNo()) &&
                    ++differ <= 3) {
                    ADD_FAILURE() << "seeking '" << w.string() << "' (soft " << soft << ", last " << last
                                  << "): found " << *a << " / " << *b << ", record " << bySql.recNo() << " / "
                                  << computed.recNo();
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Type mapping
// ---------------------------------------------------------------------------

TEST(DeclaredTypes, MapToXBaseLetters) {
    struct Case {
        const char* declared;
        const char* letter;
        double length, decimals;
    } cases[] = {
        {"VARCHAR(40)", "C", 40, 0}, {"NUMERIC(12,2)", "N", 12, 2}, {"TEXT", "C", 20, 0},
        {"INTEGER", "N", 15, 0},     {"REAL", "N", 15, 0},          {"DATETIME", "D", 8, 0},
        {"DATE TEXT", "D", 8, 0},    {"BOOLEAN", "L", 1, 0},        {"BLOB", "M", 10, 0},
        {"", "C", 20, 0},            {"CHAR(x)", "C", 20, 0},       {" numeric ( 7 , 3 ) ", "N", 7, 3},
    };
    for (const Case& c : cases) {
        XBaseType t = dbGenSQLiteType(c.declared);
        EXPECT_EQ(t.letter, c.letter) << c.declared;
        EXPECT_EQ(t.length, c.length) << c.declared;
        EXPECT_EQ(t.decimals, c.decimals) << c.declared;
    }
    EXPECT_EQ(strFloat(" 12.5 "), 12.5);
    EXPECT_EQ(strFloat("12x"), 0);
}

// ---------------------------------------------------------------------------
// Database path
// ---------------------------------------------------------------------------

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/morlac-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ + "/home");
        fs::create_directories(root_ + "/work");
        saveEnv("HOME");
        saveEnv("ZELVO_DB");
        saveEnv("XDG_CONFIG_HOME");
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::unsetenv("ZELVO_DB");
        ::setenv("XDG_CONFIG_HOME", (root_ + "/xdg").c_str(), 1);
        oldCwd_ = fs::current_path();
        fs::current_path(root_ + "/work");
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::remove_all(root_);
    }
    void saveEnv(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    void writeConfig(std::string_view text) {
        fs::create_directories(root_ + "/home/.zelvo");
        std::ofstream(root_ + "/home/.zelvo/zelvo_config.json") << text;
    }

    std::string root_;
    fs::path oldCwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PathTest, ResolutionOrder) {
    // Nothing given: the current folder, and the configuration folder appears.
    EXPECT_EQ(resolveDatabasePath(""), root_ + "/work/zelvo.db");
    EXPECT_TRUE(fs::is_directory(root_ + "/home/.zelvo"));
    EXPECT_FALSE(fs::exists(root_ + "/work/zelvo.db"));
    EXPECT_EQ(resolveDatabasePath("rel/x.db"), root_ + "/work/rel/x.db");

    ::setenv("ZELVO_DB", "env.db", 1);
    EXPECT_EQ(resolveDatabasePath(""), root_ + "/work/env.db");
    EXPECT_EQ(resolveDatabasePath("/abs/opt.db"), "/abs/opt.db");
    ::unsetenv("ZELVO_DB");

    struct Case {
        const char* config;
        std::string expected;
    } cases[] = {
        {"{}", root_ + "/home/.zelvo/ZELVO.db"},
        {R"({"Default_Database": "/data/x.db"})", "/data/x.db"},
        {R"({"default_database": "missing.db"})", root_ + "/work/zelvo.db"},
        {R"({"default_database": "/d.db", "webui_port": 9090})", root_ + "/work/zelvo.db"},
        {"", root_ + "/work/zelvo.db"},
        {"not json", root_ + "/work/zelvo.db"},
    };
    for (const Case& c : cases) {
        writeConfig(c.config);
        EXPECT_EQ(resolveDatabasePath(""), c.expected) << c.config;
    }
    std::ofstream(root_ + "/work/there.db") << "";
    writeConfig(R"({"default_database": "there.db"})");
    EXPECT_EQ(resolveDatabasePath(""), root_ + "/work/there.db");
}

TEST_F(PathTest, WebUIPortAndUnwritableFolderFallback) {
    EXPECT_EQ(resolveWebUIPort("9000"), "9000");
    EXPECT_EQ(resolveWebUIPort(""), "8080");
    writeConfig(R"({"webui_port": "abc"})");
    EXPECT_EQ(resolveWebUIPort(""), "abc");
    writeConfig(R"({"webui_port": 9090})");
    EXPECT_EQ(resolveWebUIPort(""), "8080");
    auto config = loadConfig();
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message().rfind("erro ao decodificar configuração: ", 0), 0u);
    EXPECT_EQ(defaultDatabasePath(), root_ + "/home/.zelvo/ZELVO.db");

    if (::geteuid() != 0) {  // root writes anywhere
        fs::permissions(root_ + "/work", fs::perms::owner_read | fs::perms::owner_exec);
        fs::remove(root_ + "/home/.zelvo/zelvo_config.json");
        EXPECT_EQ(resolveDatabasePath(""), root_ + "/xdg/zelvo/zelvo.db");
        fs::permissions(root_ + "/work", fs::perms::owner_all);
    }
}

TEST_F(PathTest, AttachingLooksAtNothingUntilTheDatabaseIsFirstNeeded) {
    installDatabase();
    auto machine = vm::testing::emptyVM();
    attachDatabase(*machine, "");
    // No configuration folder made, no probe file in the working folder.
    EXPECT_FALSE(fs::exists(root_ + "/home/.zelvo"));
    EXPECT_TRUE(fs::is_empty(root_ + "/work"));

    // The first use resolves the path as things are then, once for the VM
    // and every worker that shares its factory.
    ::setenv("ZELVO_DB", "later.db", 1);
    ASSERT_NE(machine->dbEngine(), nullptr);
    EXPECT_TRUE(fs::exists(root_ + "/work/later.db"));
    ::unsetenv("ZELVO_DB");
    auto worker = vm::testing::emptyVM();
    worker->setDBFactory(machine->dbFactory());
    ASSERT_NE(worker->dbEngine(), nullptr);
    EXPECT_FALSE(fs::exists(root_ + "/work/zelvo.db"));
    EXPECT_FALSE(fs::exists(root_ + "/home/.zelvo"));
}

// ---------------------------------------------------------------------------
// Table, order and SQL built-ins through a VM
// ---------------------------------------------------------------------------

class XBaseTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        vm_ = vm::testing::emptyVM();
        vm_->setDBEngine(engine_);
    }
    void TearDown() override {
        vm_.reset();
        EngineTest::TearDown();
    }
    Value call(std::string_view name, std::vector<Value> args = {}) {
        auto result = callBuiltin(*vm_, name, std::move(args));
        EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error().message());
        return result.ok() ? result.value() : Value();
    }
    static Value row(const char* name, const char* type, double len, double dec) {
        return runtime::newArray({str(name), str(type), num(len), num(dec)});
    }
    void createSA1() {
        call("DBCREATE", {str("sa1"), runtime::newArray({row("A1_COD", "C", 6, 0), row("A1_SALDO", "N", 12, 2),
                                                         row("A1_ATIVO", "L", 1, 0), row("a1_descricao", "c", 40, 0),
                                                         row("A1_VENC", "D", 8, 0)})});
    }
    std::unique_ptr<vm::Machine> vm_;
};

TEST_F(XBaseTest, CreateSelectsTheNewTableAndStructListsTheProgramsFields) {
    createSA1();
    EXPECT_EQ(vm_->currentAlias(), "SA1");
    EXPECT_EQ(engine_->recCount(), 0);
    EXPECT_TRUE(engine_->eof());
    auto declared = engine_->queryRows("SELECT sql FROM sqlite_master WHERE name = 'SA1'", {});
    ASSERT_TRUE(declared.ok());
    EXPECT_EQ(declared->at(0).at("SQL"),
              "CREATE TABLE \"SA1\" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ' COLLATE "
              "RTRIM, \"A1_COD\" TEXT COLLATE RTRIM, \"A1_SALDO\" REAL, \"A1_ATIVO\" INTEGER, \"A1_DESCRIC\" TEXT "
              "COLLATE RTRIM, \"A1_VENC\" DATE TEXT COLLATE RTRIM)");
    Value st = call("DBSTRUCT");
    ASSERT_TRUE(st.isArray());
    std::vector<std::string> described;
    for (const Value& f : st.asArray().elements) {
        const auto& e = f.asArray().elements;
        described.push_back(e[0].string() + " " + e[1].string() + " " + e[2].string() + " " + e[3].string());
    }
    EXPECT_EQ(described, (std::vector<std::string>{"A1_COD C 20 0", "A1_SALDO N 15 0", "A1_ATIVO N 15 0",
                                                   "A1_DESCRIC C 20 0", "A1_VENC D 8 0"}));
}

TEST_F(XBaseTest, CreateRefusesBadStructuresAndNames) {
    std::vector<std::vector<Value>> refused = {
        {str("T1"), runtime::newArray({row("F", "N", 1, 2)})},
        {str("T2"), runtime::newArray({row("F", "N", 5, 4)})},
        {str("T3"), runtime::newArray({row("F", "X", 1, 0)})},
        {str("T4"), runtime::newArray({row("data", "C", 1, 0)})},
        {str("T5"), runtime::newArray({runtime::newArray({str("F"), str("C"), num(1)})})},
        {str("T6"), runtime::newArray({row("ABCDEFGHIJ1", "C", 1, 0), row("ABCDEFGHIJ2", "C", 1, 0)})},
        {str("DATA"), runtime::newArray({row("F", "C", 1, 0)})},
        {str("a.b"), runtime::newArray({row("F", "C", 1, 0)})},
        {str("T7"), str("not an array")},
    };
    for (auto& args : refused) {
        std::string name = args[0].string();
        EXPECT_TRUE(call("DBCREATE", args).isNil());
        EXPECT_EQ(call("DBSQLEXEC", {str(""), str("SELECT 1 FROM " + quoteIdentifier(name))}).isTruthy(), false)
            << name << " must not exist";
    }
    call("DBCREATE", {str("T8"), runtime::newArray({row("F", "N", 6, 4), row("G", "N", 0, 3)})});
    auto types = engine_->queryRows("SELECT type FROM pragma_table_info('T8') WHERE name IN ('F','G')", {});
    ASSERT_TRUE(types.ok());
    EXPECT_EQ(types->size(), 2u);
    for (const auto& r : *types) EXPECT_EQ(r.at("TYPE"), "REAL");
}

TEST_F(XBaseTest, UseAreaRecordsThePhysicalTableAndFailsQuietly) {
    createSA1();
    call("DBUSEAREA", {Value::logical(true), str("topconn"), str("SA1"), str("cli")});
    EXPECT_EQ(vm_->currentAlias(), "CLI");
    EXPECT_EQ(dbGenPhysTable(*vm_), "SA1");
    EXPECT_EQ(dbGenStateFor(*vm_).rdds["CLI"], "TOPCONN");
    call("DBUSEAREA", {Value::logical(true), str(""), str("NOPE"), str("X")});
    EXPECT_EQ(vm_->currentAlias(), "CLI");
    EXPECT_EQ(engine_->selected()->key(), "CLI");
    EXPECT_EQ(engine_->selected()->table(), "SA1");
}

TEST_F(XBaseTest, OrdersBookkeeping) {
    createSA1();
    call("ORDCREATE", {str("sa1"), str("sa1cod"), str("A1_COD")});
    EXPECT_EQ(call("ORDNAME", {num(1)}).string(), "SA1COD");
    EXPECT_EQ(call("ORDSETFOCUS").string(), "SA1COD");
    EXPECT_EQ(call("DBORDERINFO", {num(7)}).string(), "SA1COD");
    EXPECT_EQ(call("INDEXORD").asNumber(), 1);
    EXPECT_EQ(call("ORDKEY", {num(1)}).string(), "A1_COD");
    EXPECT_EQ(call("ORDKEY", {str("sa1cod")}).string(), "A1_COD");
    EXPECT_EQ(call("INDEXKEY", {num(0)}).string(), "A1_COD");
    call("ORDLISTADD", {str("bag"), str("second")});
    EXPECT_EQ(call("INDEXORD").asNumber(), 1) << "ORDLISTADD keeps the active order";
    call("ORDCREATE", {str("bag"), str("third"), str("A1_SALDO")});
    EXPECT_EQ(call("INDEXORD").asNumber(), 3);
    call("ORDCREATE", {str(""), str("ignored"), str("X")});
    EXPECT_EQ(call("DBORDERINFO", {num(9)}).asNumber(), 3);
    EXPECT_EQ(call("ORDSETFOCUS", {str("nope")}).string(), "");
    EXPECT_EQ(call("ORDSETFOCUS", {num(2)}).string(), "");
    EXPECT_EQ(call("ORDNAME", {num(0)}).string(), "THIRD");
    EXPECT_EQ(call("ORDNAME", {num(4)}).string(), "");
    EXPECT_EQ(call("ORDNUMBER").asNumber(), 0);
    EXPECT_EQ(call("ORDNUMBER", {str("second")}).asNumber(), 2);
    EXPECT_EQ(call("ORDBAGNAME").string(), "SA1COD");
    EXPECT_EQ(call("ORDBAGNAME", {str("ir")}).string(), "THIRD");
    EXPECT_EQ(call("DBSETNICKNAME", {str("second"), str("Nick")}).string(), "Nick");
    EXPECT_EQ(call("DBSETNICKNAME", {str("second")}).string(), "Nick");
    EXPECT_TRUE(call("DBORDERNICKNAME", {str("NICK")}).asLogical());
    EXPECT_EQ(call("INDEXORD").asNumber(), 2);
    EXPECT_TRUE(call("DBORDERNICKNAME").asLogical()) << "the first order without a nickname";
    EXPECT_EQ(call("INDEXORD").asNumber(), 1);
    call("DBCLEARINDEX");
    EXPECT_EQ(call("INDEXORD").asNumber(), 0);
    EXPECT_EQ(call("ORDNAME", {num(1)}).string(), "");
    EXPECT_EQ(call("DBORDERINFO", {num(9)}).asNumber(), 0);
    call("ORDLISTADD", {str("sa1cod")});
    EXPECT_EQ(call("ORDKEY", {str("SA1COD")}).string(), "A1_COD") << "key texts outlive DBCLEARINDEX";
    vm_->setCurrentAlias("OTHER");
    EXPECT_EQ(call("INDEXORD").asNumber(), 0);
}

TEST_F(XBaseTest, KeyedOrderDrivesSeekAndTheWhileSkipIdiom) {
    createSA1();
    exec("INSERT INTO SA1 (A1_COD, A1_VENC) VALUES ('000003', '20240301'), ('000001', '20240105'), "
         "('000002', '20231231'), ('000001', '20220101')");
    ASSERT_TRUE(engine_->selectArea("SA1").ok());
    call("ORDCREATE", {str("SA1"), str("BYCOD"), str("A1_COD+DTOS(A1_VENC)")});
    EXPECT_EQ(field("A1_COD"), "000001");
    EXPECT_EQ(engine_->recNo(), 4);
    ASSERT_TRUE(seek("000001"));
    std::vector<int64_t> recnos;
    while (!engine_->eof() && field("A1_COD") == "000001") {
        recnos.push_back(engine_->recNo());
        ASSERT_TRUE(engine_->skip(1).ok());
    }
    EXPECT_EQ(recnos, (std::vector<int64_t>{4, 2}));
    EXPECT_EQ(field("A1_COD"), "000002");
    ASSERT_TRUE(seek("00000320240301"));
    EXPECT_EQ(engine_->recNo(), 1);

    // Back to natural order without a key.
    call("ORDLISTADD", {str("plain")});
    call("ORDSETFOCUS", {str("plain")});
    ASSERT_TRUE(engine_->goTop().ok());
    EXPECT_EQ(engine_->recNo(), 1);
    EXPECT_FALSE(seek("000009"));
    EXPECT_TRUE(engine_->eof());
    call("ORDSETFOCUS", {str("bycod")});
    ASSERT_TRUE(engine_->goTop().ok());
    EXPECT_EQ(engine_->recNo(), 4);
    call("DBCLOSEALL");
    ASSERT_TRUE(engine_->selectArea("SA1").ok());
    EXPECT_EQ(engine_->recNo(), 1) << "opened again, in natural order";
}

TEST_F(XBaseTest, SqlExecReplacesOnlyItsOwnTables) {
    createSA1();
    exec("INSERT INTO SA1 (A1_COD) VALUES ('1'), ('2')");
    EXPECT_TRUE(call("DBSQLEXEC", {str("q"), str("  select A1_COD AS C from SA1 ORDER BY A1_COD DESC")}).asLogical());
    EXPECT_EQ(vm_->currentAlias(), "Q");
    EXPECT_EQ(engine_->recCount(), 2);
    EXPECT_EQ(field("C"), "2");
    // A query over its own table reads the rows as they were.
    EXPECT_TRUE(call("DBSQLEXEC", {str("Q"), str("SELECT C FROM Q WHERE C = '1'")}).asLogical());
    EXPECT_EQ(engine_->recCount(), 1);
    // Failures: a bad query keeps the old table; a table DBSQLEXEC did not make is never dropped.
    EXPECT_FALSE(call("DBSQLEXEC", {str("Q"), str("SELECT nope FROM nowhere")}).asLogical());
    EXPECT_EQ(vm_->currentAlias(), "Q");
    EXPECT_FALSE(call("DBSQLEXEC", {str("SA1"), str("SELECT 1 AS X")}).asLogical());
    EXPECT_FALSE(call("DBSQLEXEC", {str("A-B"), str("SELECT 1 AS X")}).asLogical());
    EXPECT_FALSE(call("DBSQLEXEC", {str(""), str("SELECT 1 AS X")}).asLogical());
    auto rows = engine_->queryRows("SELECT count(*) AS N FROM SA1", {});
    EXPECT_EQ(rows->at(0).at("N"), "2");
    EXPECT_TRUE(call("DBSQLEXEC", {str(""), str("UPDATE SA1 SET A1_COD = 'x'")}).asLogical());
    EXPECT_FALSE(call("DBSQLEXEC", {str(""), str("UPDATE nowhere SET a = 1")}).asLogical());
    EXPECT_EQ(vm_->currentAlias(), "Q");
}

TEST_F(XBaseTest, PlanCopyAliasChangeAndCloseAll) {
    createSA1();
    exec("INSERT INTO SA1 (A1_COD, D_E_L_E_T_) VALUES ('1', ' '), ('2', '*')");
    exec("CREATE TABLE SB1 (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT, A1_COD TEXT)");
    exec("CREATE TABLE SC1 (R_E_C_N_O_ INTEGER PRIMARY KEY, OTHER TEXT)");
    EXPECT_TRUE(call("DBTBLCOPY", {str("sa1"), str("sb1")}).asLogical());
    EXPECT_EQ(engine_->queryRows("SELECT count(*) AS N FROM SB1 WHERE D_E_L_E_T_ = '*'", {})->at(0).at("N"), "1");
    EXPECT_FALSE(call("DBTBLCOPY", {str("SA1"), str("SC1")}).asLogical());
    EXPECT_FALSE(call("DBTBLCOPY", {str("SA1"), str("NOPE")}).asLogical());
    EXPECT_FALSE(call("DBTBLCOPY", {str("SA1"), str("X;Y")}).asLogical());

    Value plan = runtime::newArray();
    EXPECT_TRUE(call("DBSQLPLAN", {str("SELECT * FROM SA1 WHERE R_E_C_N_O_ = 1"), Value(), plan}).asLogical());
    ASSERT_GE(plan.asArray().elements.size(), 2u);
    EXPECT_EQ(plan.asArray().elements[0].asArray().elements[3].string(), "detail");
    EXPECT_TRUE(call("DBSQLPLAN", {str("SELECT 1")}).asLogical());
    EXPECT_FALSE(call("DBSQLPLAN", {str("SELECT * FROM nowhere")}).asLogical());

    vm_->setCurrentAlias("sa1");
    call("ORDCREATE", {str("SA1"), str("K"), str("A1_COD")});
    call("DBCHANGEALIAS", {str("sa1"), str("new")});
    EXPECT_EQ(vm_->currentAlias(), "NEW");
    EXPECT_EQ(call("ORDNAME", {num(1)}).string(), "K");
    EXPECT_EQ(dbGenPhysTable(*vm_), "SA1");
    call("DBCHANGEALIAS", {str("new"), str("a b")});
    EXPECT_EQ(vm_->currentAlias(), "NEW");

    call("DBSELECTAREA", {str("SA1")});
    ASSERT_TRUE(engine_->append().ok());
    EXPECT_TRUE(call("DBININSERT").asLogical());
    call("DBCOMMITALL");
    EXPECT_FALSE(call("DBININSERT").asLogical());
    call("DBGOTO", {num(2)});
    EXPECT_EQ(engine_->recNo(), 2);
    call("DBGOTO", {num(0)});
    EXPECT_EQ(engine_->recNo(), 2);
    ASSERT_TRUE(engine_->recLock().ok());
    call("DBCLOSEALL");
    EXPECT_EQ(vm_->currentAlias(), "");
    EXPECT_EQ(engine_->selected(), nullptr) << "every area closed, its lock with it";
    EXPECT_EQ(call("ORDNAME").string(), "");
}

TEST_F(XBaseTest, BuiltinsAnswerPlainlyWithoutAnEngine) {
    auto bare = vm::testing::emptyVM();
    for (const char* name : {"DBCREATE", "DBUSEAREA", "DBSTRUCT", "DBCHANGEALIAS", "DBCLOSEALL", "DBCOMMITALL",
                             "DBGOTO"}) {
        auto result = callBuiltin(*bare, name, {str("SA1"), runtime::newArray({row("F", "C", 1, 0)})});
        ASSERT_TRUE(result.ok()) << name;
    }
    ASSERT_TRUE(callBuiltin(*bare, "DBUSEAREA", {Value(), str(""), str("SA1"), str("cli")}).ok());
    EXPECT_EQ(bare->currentAlias(), "CLI");
    EXPECT_EQ(dbGenPhysTable(*bare), "SA1");
    ASSERT_TRUE(callBuiltin(*bare, "DBUSEAREA", {Value(), str(""), str("a;b"), str("x")}).ok());
    EXPECT_EQ(bare->currentAlias(), "CLI") << "a name breaking the rule is never stored";
    for (const char* name : {"DBSQLEXEC", "DBSQLPLAN", "DBTBLCOPY", "DBININSERT"}) {
        auto result = callBuiltin(*bare, name, {str("SA1"), str("SELECT 1")});
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_FALSE(result->isTruthy()) << name;
    }
    for (const char* name : {"DBCREATE", "DBUSEAREA", "DBSTRUCT", "ORDCREATE", "ORDLISTADD", "DBSETINDEX",
                             "ORDSETFOCUS", "ORDNAME", "ORDNUMBER", "ORDKEY", "ORDBAGNAME", "INDEXKEY", "INDEXORD",
                             "DBCLEARINDEX", "DBORDERINFO", "DBORDERNICKNAME", "DBSETNICKNAME", "DBSQLEXEC",
                             "DBSQLPLAN", "DBTBLCOPY", "DBCHANGEALIAS", "DBCLOSEALL", "DBCOMMITALL", "DBGOTO",
                             "DBININSERT"}) {
        EXPECT_NE(vm::nativeTable().find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace morlac::db
