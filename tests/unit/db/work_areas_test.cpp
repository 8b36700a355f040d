// Work-area built-ins on a real engine over a temporary database: which
// failures end the run, field positions, appends, locks between VMs, branch
// codes and raw SQL.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/branches.h"
#include "db/sqlite_engine.h"
#include "unit/db/db_fixture.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using vm::testing::callBuiltin;
using vm::testing::num;
using vm::testing::str;

// A fresh database folder per test, and VMs whose engines open it.
class WorkAreaTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        vm_ = newVM();
    }
    void TearDown() override {
        vm_.reset();
        DatabaseTest::TearDown();
    }

    Value call(vm::VM& machine, std::string_view name, std::vector<Value> args = {}) {
        auto result = callBuiltin(machine, name, std::move(args));
        EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error().message());
        return result.ok() ? result.value() : Value();
    }
    std::string text(std::string_view name, std::vector<Value> args = {}) {
        return call(*vm_, name, std::move(args)).string();
    }
    void exec(std::string_view sql) { ASSERT_EQ(text("TCSQLEXEC", {str(sql)}), "0") << sql; }

    // Table T: two records, the program's fields NAME and QTY.
    void makeTable() {
        exec("CREATE TABLE T (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
             "NAME TEXT, QTY INTEGER)");
        exec("INSERT INTO T (NAME, QTY) VALUES ('ana', 1), ('bia', 2)");
        call(*vm_, "DBSELECTAREA", {str("t")});
    }

    std::unique_ptr<vm::Machine> vm_;
};

TEST(WorkAreaRegistry, EveryNameIsRegistered) {
    installDatabase();
    for (std::string_view name :
         {"DBSELECTAREA", "RESTAREA", "DBSEEK", "DBSKIP", "DBGOTOP", "DBGOBOTTOM", "EOF", "BOF", "RECLOCK",
          "MSUNLOCK", "RECCOUNT", "RECNO", "DBAPPEND", "DBCOMMIT", "ALIAS", "GETAREA", "FWGETAREA", "FWRESTAREA",
          "FIELDPOS", "TCSQLEXEC",
          "TCSQLQUERY", "RPCSETENV", "FWXFILIAL", "DBCLOSEAREA", "DBSETORDER", "DBSETFILTER", "DBCLEARFILTER",
          "DBDELETE", "FIELDGET", "FIELDPUT", "SELECT", "USED", "FIELDNAME", "XFILIAL", "RETSQLNAME"}) {
        EXPECT_NE(vm::nativeTable().find(name), nullptr) << name;
    }
}

TEST(WorkAreaBranchCode, TruncarFilialCutsToTheLevel) {
    struct Case {
        std::string_view code;
        int64_t level;
        std::string_view answer;
    };
    for (const Case& c : {Case{"010203", 6, "010203"}, Case{"010203", 9, "010203"}, Case{"010203", 4, "0102  "},
                          Case{"010203", 2, "01    "}, Case{"010203", 0, "      "}, Case{"010203", -3, "      "},
                          Case{"", 4, "      "}, Case{"01", 4, "01    "}}) {
        EXPECT_EQ(truncarFilial(c.code, c.level), c.answer) << c.code << " " << c.level;
    }
}

// Without a database the cursor built-ins answer plain values; only the raw
// SQL built-ins fail, with an error that ends the run (not a language error).
TEST(WorkAreaWithoutEngine, PlainAnswersAndSqlFailures) {
    installDatabase();
    auto machine = vm::testing::emptyVM();
    struct Case {
        std::string_view name;
        std::vector<Value> args;
        std::string_view answer;
    };
    const std::vector<Case> cases = {
        {"EOF", {}, ".T."},          {"BOF", {}, ".T."},         {"RECCOUNT", {}, "0"},
        {"RECNO", {}, "0"},          {"DBSEEK", {str("x")}, ".F."}, {"DBSKIP", {}, "Nil"},
        {"RECLOCK", {str("SA1"), Value::logical(true)}, ".T."}, {"MSUNLOCK", {}, "Nil"},
        {"DBAPPEND", {}, "Nil"},     {"DBCOMMIT", {}, "Nil"},    {"FIELDPOS", {str("A")}, "0"},
        {"FIELDGET", {num(1)}, "Nil"}, {"FIELDPUT", {num(1), num(2)}, "Nil"}, {"USED", {}, ".F."},
        {"SELECT", {}, "0"},         {"FWXFILIAL", {str("SA1")}, ""}, {"XFILIAL", {str("SA1")}, ""},
        {"RETSQLNAME", {}, "NIL"},   {"RETSQLNAME", {str("sa1")}, "SA1"}, {"FIELDNAME", {num(1)}, ""},
        {"DBSELECTAREA", {}, "Nil"}, {"ALIAS", {}, "Nil"},
    };
    for (const Case& c : cases) {
        auto result = callBuiltin(*machine, c.name, c.args);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result->string(), c.answer) << c.name;
    }
    // DBSELECTAREA without an argument selected the text Nil.
    EXPECT_EQ(machine->currentAlias(), "Nil");

    for (auto [name, message] : {std::pair{"TCSQLEXEC", "TCSqlExec: nenhum banco de dados conectado"},
                                 std::pair{"TCSQLQUERY", "TCSqlQuery: nenhum banco de dados conectado"}}) {
        auto result = callBuiltin(*machine, name, {str("SELECT 1")});
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error().message(), message);
        EXPECT_FALSE(vm::isLanguageError(result.error())) << name;
    }
}

TEST_F(WorkAreaTest, SelectionFailuresEndTheRunAndKeepTheAliasAsWritten) {
    makeTable();
    auto missing = callBuiltin(*vm_, "DBSELECTAREA", {str("nope")});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "table NOPE not found: no such table: NOPE");
    EXPECT_FALSE(vm::isLanguageError(missing.error()));
    EXPECT_EQ(vm_->currentAlias(), "nope");

    auto invalid = callBuiltin(*vm_, "RESTAREA", {str("T-X")});
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().message(), "invalid table name: \"T-X\"");
    // The previous table's area is still open; the alias as written names
    // no area.
    EXPECT_EQ(text("SELECT", {str("T")}), "1");
    EXPECT_EQ(text("RECCOUNT"), "0");
}

TEST_F(WorkAreaTest, FieldPositionsCountTheProgramsFields) {
    makeTable();
    EXPECT_EQ(text("FIELDPOS", {str("name")}), "1");
    EXPECT_EQ(text("FIELDPOS", {str("QTY")}), "2");
    EXPECT_EQ(text("FIELDPOS", {str("R_E_C_N_O_")}), "0");
    EXPECT_EQ(text("FIELDPOS", {str("NOPE")}), "0");
    EXPECT_EQ(text("FIELDGET", {num(1)}), "ana");
    EXPECT_EQ(text("FIELDGET", {num(2.7)}), "1");
    EXPECT_EQ(text("FIELDGET", {num(3)}), "Nil");
    EXPECT_EQ(text("FIELDPUT", {num(2), num(5)}), "5");
    EXPECT_EQ(text("FIELDGET", {num(2)}), "5");
    EXPECT_EQ(text("FIELDPUT", {num(0), num(5)}), "Nil");
    EXPECT_EQ(text("DELETED"), ".F.");
    EXPECT_EQ(text("DBDELETE"), "Nil");
    EXPECT_EQ(text("DELETED"), ".T.");

    EXPECT_EQ(text("USED"), ".T.");
    EXPECT_EQ(text("SELECT"), "1");
    EXPECT_EQ(text("SELECT", {str("T")}), "1");
    EXPECT_EQ(text("SELECT", {str("u")}), "0");
}

// RECLOCK with the append flag and DBAPPEND + DBCOMMIT both reach the
// database with the fields assigned after the append.
TEST_F(WorkAreaTest, AppendsWriteTheirFields) {
    makeTable();
    EXPECT_EQ(text("RECLOCK", {str("T"), Value::logical(true)}), ".T.");
    ASSERT_TRUE(vm_->dbEngine()->fieldPut("NAME", str("cid")).ok());
    EXPECT_EQ(text("MSUNLOCK"), "Nil");

    EXPECT_EQ(text("DBAPPEND"), "Nil");
    ASSERT_TRUE(vm_->dbEngine()->fieldPut("NAME", str("duda")).ok());
    ASSERT_TRUE(vm_->dbEngine()->fieldPut("QTY", num(4)).ok());
    EXPECT_EQ(text("DBCOMMIT"), "Nil");

    // At the end of file (no current record) the append comes first.
    call(*vm_, "DBGOBOTTOM");
    call(*vm_, "DBSKIP");
    EXPECT_EQ(text("RECLOCK", {str("T"), Value::logical(true)}), ".T.");
    ASSERT_TRUE(vm_->dbEngine()->fieldPut("NAME", str("eva")).ok());
    call(*vm_, "MSUNLOCK");

    Value rows = call(*vm_, "TCSQLQUERY", {str("SELECT NAME, QTY FROM T ORDER BY R_E_C_N_O_")});
    ASSERT_TRUE(rows.isArray());
    std::string names;
    for (const Value& row : rows.asArray().elements) {
        ASSERT_EQ(row.asObject().className(), "JsonObject");
        names += row.asObject().getProp("NAME")->string() + ":" + row.asObject().getProp("QTY")->string() + " ";
    }
    EXPECT_EQ(names, "ana:1 bia:2 cid:0 duda:4 eva:0 ");
}

// A record lock held by another VM's engine makes RECLOCK and RLOCK of that
// record answer .F. after the bounded wait, and is free again once the
// holder unlocks; a new record is locked as its own beside it. Under
// another VM's FLOCK the append is refused and inserts nothing.
TEST_F(WorkAreaTest, LockHeldByAnotherVMIsRefusedAfterTheWait) {
    makeTable();
    auto other = newVM();
    call(*other, "DBSELECTAREA", {str("T")});
    auto saved = SQLiteEngine::lockTimeout();
    SQLiteEngine::setLockTimeout(std::chrono::milliseconds(100));

    EXPECT_EQ(text("RECLOCK"), ".T.");
    EXPECT_EQ(call(*other, "RECLOCK").string(), ".F.");
    EXPECT_EQ(call(*other, "RLOCK").string(), ".F.");
    EXPECT_EQ(call(*other, "DBRLOCK").string(), ".F.");
    EXPECT_EQ(call(*other, "DBRLOCKLIST").string(), "{}");
    EXPECT_EQ(call(*other, "RECLOCK", {str("T"), Value::logical(true)}).string(), ".T.");
    EXPECT_EQ(call(*other, "RECNO").string(), "3");
    call(*other, "MSUNLOCK");

    call(*vm_, "MSUNLOCK");
    EXPECT_EQ(text("FLOCK"), ".T.");
    EXPECT_EQ(call(*other, "RECLOCK", {str("T"), Value::logical(true)}).string(), ".F.");
    EXPECT_EQ(call(*other, "RECCOUNT").string(), "3");  // the refused append inserted nothing
    call(*vm_, "MSUNLOCK");
    call(*other, "DBGOTOP");
    EXPECT_EQ(call(*other, "RLOCK").string(), ".T.");
    EXPECT_EQ(call(*other, "DBRUNLOCK").string(), ".T.");
    SQLiteEngine::setLockTimeout(saved);
}

TEST_F(WorkAreaTest, RecLockRefusalsThatEndTheRun) {
    makeTable();
    EXPECT_EQ(text("RECLOCK"), ".T.");
    EXPECT_EQ(text("RECLOCK"), ".T.") << "the record it holds";
    call(*vm_, "MSUNLOCK");

    call(*vm_, "DBGOBOTTOM");
    call(*vm_, "DBSKIP");
    auto past = callBuiltin(*vm_, "RECLOCK", {});
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message(), "RecLock: no current record");
}

// XFILIAL and FWXFILIAL answer one code: empty without an active branch;
// with one, cut to the sharing level that X2_FILIAL_COMPART gives, trimmed
// (anything that is not an integer leaves 6).
TEST_F(WorkAreaTest, BranchCodeFollowsTheSharingTable) {
    EXPECT_EQ(text("FWXFILIAL", {str("SA1")}), "");
    EXPECT_EQ(text("RPCSETENV", {str("0102")}), ".F.");
    EXPECT_EQ(text("RPCSETENV", {str("010203")}), ".T.");
    EXPECT_EQ(text("FWXFILIAL", {str("SA1")}), "010203");  // no sharing table yet
    exec("CREATE TABLE X2_FILIAL_COMPART (TABELA TEXT, NIVEL TEXT)");
    exec("INSERT INTO X2_FILIAL_COMPART VALUES ('SA1', ' 4 '), ('SB1', 'abc'), ('SC1', '+2'), ('SD1', '-1'), "
         "('SE1', ''), ('SF1', '3x'), ('SG1', '0')");
    struct Case {
        std::string_view table;
        std::string_view code;
    };
    for (const Case& c : {Case{"sa1", "0102  "}, Case{"SB1", "010203"}, Case{"SC1", "01    "},
                          Case{"SD1", "      "}, Case{"SE1", "010203"}, Case{"SF1", "010203"},
                          Case{"SG1", "      "}, Case{"SZ9", "010203"}}) {
        EXPECT_EQ(text("FWXFILIAL", {str(c.table)}), c.code) << c.table;
        EXPECT_EQ(text("XFILIAL", {str(c.table)}), c.code) << c.table;
    }
    // Another VM has its own branch code.
    auto other = newVM();
    EXPECT_EQ(call(*other, "FWXFILIAL", {str("SZ9")}).string(), "");
}

TEST_F(WorkAreaTest, RawSqlAnswersTextMembersAndStatementStatuses) {
    Value rows = call(*vm_, "TCSQLQUERY", {str("select 1 as n, NULL as m, 2.5 as c, 1000000.0 as d")});
    ASSERT_TRUE(rows.isArray());
    ASSERT_EQ(rows.asArray().elements.size(), 1u);
    const runtime::ObjectData& row = rows.asArray().elements[0].asObject();
    EXPECT_EQ(row.getProp("N")->string(), "1");
    EXPECT_TRUE(row.getProp("M")->isString());
    EXPECT_EQ(row.getProp("M")->string(), "");
    EXPECT_EQ(row.getProp("C")->string(), "2.5");
    EXPECT_EQ(row.getProp("D")->string(), "1000000");
    EXPECT_EQ(call(*vm_, "TCSQLQUERY", {str("SELECT 1 WHERE 0")}).string(), "{}");

    // A refused statement is an answer, not the run's end: -1, and its
    // message stays for TCSQLERROR until the next failure.
    EXPECT_EQ(text("TCSQLEXEC", {str("NOT SQL")}), "-1");
    EXPECT_NE(text("TCSQLERROR").find("syntax error"), std::string::npos) << text("TCSQLERROR");
    exec("CREATE TABLE IF NOT EXISTS U (A TEXT)");
    EXPECT_NE(text("TCSQLERROR").find("syntax error"), std::string::npos) << text("TCSQLERROR");
}

// The found flag belongs to the alias current at the seek, and to its VM.
TEST_F(WorkAreaTest, FoundFlagPerAliasAndPerVM) {
    makeTable();
    EXPECT_EQ(text("FOUND"), ".F.");
    EXPECT_EQ(text("DBSEEK", {str("bia")}), ".T.");
    EXPECT_EQ(text("RECNO"), "2");
    vm_->setCurrentAlias("T");  // the alias was selected as "t": one flag
    EXPECT_EQ(text("FOUND"), ".T.");
    vm_->setCurrentAlias("U");
    EXPECT_EQ(text("FOUND"), ".F.");
    vm_->setCurrentAlias("t");
    auto other = newVM();
    other->setCurrentAlias("t");
    EXPECT_EQ(call(*other, "FOUND").string(), ".F.");

    EXPECT_EQ(text("DBSEEK", {str("nobody")}), ".F.");
    EXPECT_EQ(text("EOF"), ".T.");
    EXPECT_EQ(text("FOUND"), ".F.");
}

}  // namespace
}  // namespace morlac::db
