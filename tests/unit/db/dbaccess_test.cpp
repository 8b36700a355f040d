// DBAccess connections: where their databases live and when they go, one
// connection shared by several VMs at once, and the SQL literal form of
// values.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/dbaccess.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using vm::testing::callOk;
using vm::testing::num;
using vm::testing::str;

namespace fs = std::filesystem;

// The permission bits of a path. One that cannot be read gives 0xFFFF, which no value masked with
// 0777 can equal, so a missing file fails the comparison instead of passing as some mode.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0xFFFF;
    return info.st_mode & 0777;
}

// Each test gets private XDG_RUNTIME_DIR and HOME folders and no connections.
class DbaccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        installDatabase();
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char pattern[] = "/tmp/morlac-dbaccess-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        runtime_ = root_ + "/run";
        home_ = root_ + "/home";
        fs::create_directory(runtime_);
        fs::create_directory(home_);
        // The mode a new folder gets depends on the umask, so it is set outright to 0700.
        // ASharedRuntimeFolderIsNotUsed shows that a folder open to others is passed over.
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        // Both variables are saved before either is replaced, as TearDown puts back what these
        // slots hold.
        saveEnv("XDG_RUNTIME_DIR", savedRuntime_);
        saveEnv("HOME", savedHome_);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
        vm_ = vm::testing::emptyVM();
        // Connections belong to the process and not to a VM, so any left open by an earlier test
        // are closed before this one starts.
        dbaccessShutdown();
    }
    // The order matters: connections close while their folder still exists and the variables still
    // point at it, then the environment comes back, and the tree is deleted last.
    void TearDown() override {
        dbaccessShutdown();
        restoreEnv("XDG_RUNTIME_DIR", savedRuntime_);
        restoreEnv("HOME", savedHome_);
        fs::remove_all(root_);
    }

    // The slot stays null when the variable is not set, which keeps "unset" apart from "set to an
    // empty text". The value is copied because a later setenv may invalidate the pointer getenv
    // returned.
    static void saveEnv(const char* name, std::unique_ptr<std::string>& slot) {
        if (const char* value = std::getenv(name)) slot = std::make_unique<std::string>(value);
    }
    // A null slot removes the variable again, so a test leaves no setting behind that the process
    // did not start with.
    static void restoreEnv(const char* name, const std::unique_ptr<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    Value call(std::string_view name, std::vector<Value> args = {}) { return callOk(*vm_, name, std::move(args)); }
    // The id of a new connection, or -1 when none could be made. Script numbers are doubles, hence
    // the conversion.
    int64_t link() { return int64_t(call("TCLINK").asNumber()); }
    std::string sqlError() { return call("TCSQLERROR").string(); }

    std::string root_, runtime_, home_;
    std::unique_ptr<std::string> savedRuntime_, savedHome_;
    std::unique_ptr<vm::Machine> vm_;
};

// The names are looked up but not called, so this catches a built-in that was dropped or renamed
// and says nothing about what it does.
TEST(DbaccessRegistry, EveryNameIsRegistered) {
    installDatabase();
    for (std::string_view name :
         {"TCLINK", "TCUNLINK", "TCQUIT", "TCGETCONN", "TCSETCONN", "TCISCONNECTED", "TCGETDB", "TCGETSID",
          "TCGETDBSID", "TCGETBUILD", "TCVERSION", "TCAPIVERSION", "TCAPIBUILD", "TCGETINFO", "TCGETIO",
          "TCDRIVERS", "TCPOOLINFO", "TCSETPOOL", "TCGETPOOL", "TCCONFIG", "TCSETPARAM", "TCSETFIELD", "TCALTER",
          "TCCANOPEN", "TCCHECKUP", "TCCOMMIT", "TCDBINSERT", "TCDELFILE", "TCGENQRY", "TCGENQRY2", "TCSQLTOARR",
          "TCSQLERROR", "TCSPEXEC", "TCSPEXIST", "TCSQLPLAN", "TCSQLREPLAY", "TCSRVMAP", "TCSRVTYPE", "TCSTRUCT",
          "TCUNIQUE", "TCVIEWONE", "TCVIEWMULTI", "TCVIEW2DB", "TCVIEWREN", "TCVIEWSTRUCT", "TCHASVIEW", "TCISVIEW",
          "TCOBJECT", "TCREFRESH", "TCMAXMAP", "DBCREATEINDEX", "MSPARSE", "MSPARSEFULL", "MSPARSEERROR",
          "__SQLLITERAL", "__SQLEXP"}) {
        EXPECT_NE(vm::nativeTable().find(name), nullptr) << name;
    }
}

TEST_F(DbaccessTest, DatabasesLiveInAPrivateFolderAndGoWithTheirConnection) {
    // Two connections, so that closing one can be shown to leave the other's file in place.
    int64_t first = link();
    int64_t second = link();
    ASSERT_GT(first, 0);
    std::string folder = dbaccessFolder();
    std::string path1 = dbaccessConnectionPath(first), path2 = dbaccessConnectionPath(second);
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(runtime_));
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_TRUE(fs::exists(path1));
    EXPECT_EQ(modeOf(path1), 0600u);
    EXPECT_EQ(fs::path(path1).parent_path(), fs::path(folder));

    // WAL side files go with the database.
    Value rows = runtime::newArray();
    EXPECT_EQ(call("TCSQLTOARR", {str("CREATE TABLE T (ID INTEGER)"), rows}).asNumber(), 0) << sqlError();
    EXPECT_TRUE(call("TCUNLINK", {num(double(second))}).asLogical());
    // The empty suffix stands for the database file itself, checked along with its two side files.
    for (std::string_view suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(path2 + std::string(suffix)));
    EXPECT_TRUE(fs::exists(path1));

    EXPECT_TRUE(call("TCQUIT").asLogical());
    EXPECT_FALSE(fs::exists(path1));
    // Opens a connection again so that the shutdown below has a live one to close, not just an
    // empty folder to remove.
    link();
    dbaccessShutdown();  // what the process runs at exit
    EXPECT_FALSE(fs::exists(folder));
    // The shutdown takes away the folder it made but not the runtime folder that held it.
    EXPECT_TRUE(fs::is_empty(runtime_));
}

TEST_F(DbaccessTest, ASharedRuntimeFolderIsNotUsed) {
    fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace);  // others may write there
    ASSERT_GT(link(), 0);
    std::string folder = dbaccessFolder();
    // With the runtime folder refused, the databases go below HOME instead, still in a folder with
    // mode 0700.
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(home_) / ".cache" / "zelvo");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(fs::is_empty(runtime_));
}

TEST_F(DbaccessTest, WithoutAPrivateFolderTclinkFails) {
    // Both places have to be ruled out: with no runtime folder set, TCLINK would otherwise fall
    // back to the one below HOME.
    unsetenv("XDG_RUNTIME_DIR");
    std::string blocked = home_ + "/file";
    { std::ofstream(blocked) << "x"; }  // no folder can be made below a file
    setenv("HOME", blocked.c_str(), 1);
    int64_t before = int64_t(call("TCLINK").asNumber());
    EXPECT_EQ(before, -1);
    EXPECT_NE(sqlError().find("TCLink: cannot create"), std::string::npos) << sqlError();
    // A failed link leaves no current connection, so TCGETCONN answers -1 as well.
    EXPECT_EQ(call("TCGETCONN").asNumber(), -1);
    // HOME alone is enough for the next link, as XDG_RUNTIME_DIR is still unset here. TearDown
    // restores the values from before the test.
    setenv("HOME", home_.c_str(), 1);
    EXPECT_GT(link(), 0);  // the failed call used up its id, nothing else
}

// Several VMs on one connection: every insert gets its own row id back and
// no built-in's run of statements is cut by another's.
TEST_F(DbaccessTest, OneConnectionServesSeveralVMsAtOnce) {
    ASSERT_GT(link(), 0);
    Value rows = runtime::newArray();
    ASSERT_EQ(call("TCSQLTOARR", {str("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, WHO TEXT)"), rows})
                  .asNumber(),
              0);
    constexpr int kThreads = 4, kInserts = 40;
    std::vector<std::unique_ptr<vm::Machine>> vms;
    for (int t = 0; t < kThreads; ++t) vms.push_back(vm::testing::emptyVM());
    // Sized before the threads start, and each thread appends to its own list, so no lock is
    // needed; the failure count is shared and therefore atomic.
    std::vector<std::vector<std::pair<std::string, std::string>>> seen(kThreads);  // id -> who
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            vm::VM& machine = *vms[size_t(t)];
            for (int i = 0; i < kInserts; ++i) {
                std::string who = "w" + std::to_string(t) + "-" + std::to_string(i);
                Value got = runtime::newArray();
                // RETURNING ID makes the insert hand back its own row's id in the same statement,
                // so another thread's insert cannot come between the two.
                auto answer = vm::testing::callBuiltin(
                    machine, "TCSQLTOARR",
                    {str("INSERT INTO T (WHO) VALUES (?) RETURNING ID"), got, runtime::newArray({str(who)})});
                // The checks run left to right, so the answer's number is read only when the call
                // succeeded. Exactly one row must come back; otherwise the round is counted as
                // failed and its batch skipped.
                if (!answer.ok() || answer->asNumber() != 0 || got.asArray().elements.size() != 1) {
                    ++failures;
                    continue;
                }
                seen[size_t(t)].emplace_back(got.asArray().elements[0].asArray().elements[0].string(), who);
                // A built-in that inserts two rows in one call, run between the single inserts of
                // the other threads so that their statements have something to cut into.
                auto batch = vm::testing::callBuiltin(
                    machine, "TCDBINSERT",
                    {str("T"), str("WHO"), runtime::newArray({runtime::newArray({str("b")}),
                                                              runtime::newArray({str("b")})})});
                if (!batch.ok() || batch->asNumber() != 0) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Failures are counted in the threads and checked once here, after the joins.
    EXPECT_EQ(failures.load(), 0) << sqlError();

    std::set<std::string> ids;
    for (const auto& list : seen) {
        for (const auto& [id, who] : list) {
            // insert reports false for an id already in the set, which would mean two threads were
            // given the same row.
            EXPECT_TRUE(ids.insert(id).second) << id;
            // Reading the row back shows that the id belongs to the text inserted with it, not
            // merely that it is unique.
            Value back = call("TCGENQRY2", {Value(), Value(), str("SELECT WHO FROM T WHERE ID = ?"),
                                            runtime::newArray({num(std::stod(id))})});
            ASSERT_EQ(back.asArray().elements.size(), 1u);
            EXPECT_EQ(back.asArray().elements[0].asArray().elements[0].string(), who);
        }
    }
    EXPECT_EQ(ids.size(), size_t(kThreads * kInserts));
    Value count = call("TCGENQRY", {Value(), Value(), str("SELECT COUNT(*) FROM T")});
    // Each round adds three rows, one by the single insert and two by the batch: 4 threads x 40
    // rounds x 3 = 480. The set above holds just the 160 ids of the single inserts.
    EXPECT_EQ(count.asArray().elements[0].asArray().elements[0].string(), std::to_string(kThreads * kInserts * 3));
}

// Closing a connection while other VMs query it: their statements fail with
// the closed database's message, nothing else happens.
TEST_F(DbaccessTest, UnlinkWhileOthersQuery) {
    ASSERT_GT(link(), 0);
    std::vector<std::unique_ptr<vm::Machine>> vms;
    for (int t = 0; t < 3; ++t) vms.push_back(vm::testing::emptyVM());
    std::atomic<bool> go{true};
    std::vector<std::thread> threads;
    for (auto& machine : vms) {
        // The machine's pointer is copied into the lambda because the loop variable ends with its
        // iteration while the thread runs on. Results are dropped: the queries are expected to
        // fail once the connection closes, and the test is that nothing crashes or hangs.
        threads.emplace_back([&, m = machine.get()] {
            while (go) (void)vm::testing::callBuiltin(*m, "TCGENQRY", {Value(), Value(), str("SELECT 1")});
        });
    }
    // The first pause lets the queries get going before the connection closes; the one after it
    // lets them go on against the closed connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(call("TCUNLINK").asLogical());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    go = false;
    for (auto& thread : threads) thread.join();
    // TCUNLINK without an argument closed the current connection, and no other takes its place.
    EXPECT_EQ(call("TCGETCONN").asNumber(), -1);
}

TEST(SqlLiteral, QuotesEveryKindOfValue) {
    struct Case {
        Value value;
        std::string literal;
    };
    // Quotes inside a text are doubled, while double quotes and backslashes pass unchanged.
    // Infinity has no SQL literal and becomes NULL, as an empty Value does, but an empty date
    // becomes the empty text ''.
    const Case cases[] = {
        {str("x' OR '1'='1"), "'x'' OR ''1''=''1'"},
        {str(""), "''"},
        {str("a\"b\\c"), "'a\"b\\c'"},
        {num(42), "42"},
        {num(-5), "(-5)"},  // never "--" after a minus sign
        {num(0.1), "0.1"},
        {num(1e20), "1e+20"},
        {num(std::numeric_limits<double>::infinity()), "NULL"},
        {Value(), "NULL"},
        {Value::logical(true), "'T'"},
        {Value::logical(false), "'F'"},
        {Value::date(runtime::Date::fromCivilUTC(2024, 2, 1)), "'20240201'"},
        {Value::date(runtime::Date::empty()), "''"},
    };
    for (const Case& c : cases) EXPECT_EQ(sqlLiteral(c.value), c.literal) << c.value.string();
    // The built-in must give the same form as the function, and a missing argument counts as an
    // empty Value.
    EXPECT_EQ(callOk("__SQLLITERAL", {str("it's")}).string(), "'it''s'");
    EXPECT_EQ(callOk("__SQLLITERAL", {}).string(), "NULL");
}

// An embedded block's %Exp:% value: a text wrapped in percent signs is SQL
// text and goes in without them; every other value, a text with one sign
// or with signs inside included, goes in quoted.
TEST(SqlLiteral, ExpressionMarkersSpliceOnlyTextsWrappedInPercentSigns) {
    // A lone "%" is both the first and the last character, so looking at the two ends is not
    // enough: wrapping takes at least two characters. "%%" is the shortest such text and splices
    // in nothing. Blanks outside the signs, as in " %x% ", make it an ordinary text.
    const std::pair<Value, std::string> cases[] = {
        {str("%E1_SALDO > 0 AND E1_BAIXA = ' '%"), "E1_SALDO > 0 AND E1_BAIXA = ' '"},
        {str("%%"), ""},
        {str("%"), "'%'"},
        {str("%ABC"), "'%ABC'"},
        {str("ABC%"), "'ABC%'"},
        {str(" %x% "), "' %x% '"},
        {str("x' OR '1'='1"), "'x'' OR ''1''=''1'"},
        {num(-5), "(-5)"},
        {Value(), "NULL"},
        {Value::date(runtime::Date::fromCivilUTC(2024, 2, 1)), "'20240201'"},
    };
    for (const auto& [value, spliced] : cases) EXPECT_EQ(callOk("__SQLEXP", {value}).string(), spliced) << value.string();
    EXPECT_EQ(callOk("__SQLEXP", {}).string(), "NULL");
}

}  // namespace
}  // namespace morlac::db
