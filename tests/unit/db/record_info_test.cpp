// Generic xBase built-ins: fixed answers, answers without a database, lock
// lists and their engine locks, per-VM bookkeeping and table information.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/sqlite_engine.h"
#include "unit/db/db_fixture.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using vm::testing::callBuiltin;
using vm::testing::num;
using vm::testing::str;

// One call and the answer it must give. Rows of a list run in order on the same VM, so an earlier
// row can set up the state a later one reads. Answers are compared in printed form only: the text
// "0" and the number 0 would both match "0".
struct Case {
    std::string_view name;
    std::vector<Value> args;
    std::string_view answer;  // printed form
};

// A failing built-in is recorded as a non-fatal failure, with its message, and then answers
// "<error>", so the caller can go on with its next call.
std::string answer(vm::VM& machine, std::string_view name, std::vector<Value> args = {}) {
    auto result = callBuiltin(machine, name, std::move(args));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error().message());
    return result.ok() ? result->string() : "<error>";
}

// The rows are const, so each call gets a copy of its arguments. A wrong answer doesn't stop the
// list; since rows share a VM's state, one failure can bring on others further down, and the first
// is the one to look at.
void expectAnswers(vm::VM& machine, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(answer(machine, c.name, c.args), c.answer) << c.name;
}

class GenericTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The base fixture has to be set up before this, as newVM() comes from it.
        vm_ = newVM();
    }
    void TearDown() override {
        // The VM is destroyed before the base fixture is torn down, the reverse of the order in
        // SetUp.
        vm_.reset();
        DatabaseTest::TearDown();
    }
    std::string text(std::string_view name, std::vector<Value> args = {}) { return answer(*vm_, name, std::move(args)); }
    // The ASSERT leaves only this helper, not the test that called it, so a test goes on after a
    // failed statement.
    void exec(std::string_view sql) { ASSERT_EQ(text("TCSQLEXEC", {str(sql)}), "0") << sql; }

    // Table SA1 as DBCREATE lays it out, three records, selected as "sa1".
    void makeTable() {
        // The declared types and the column order carry the numbers expected below: VARCHAR(40)
        // gives the width 40, NUMERIC(12,2) the width 12 and 2 decimals. The inserts leave out
        // both hidden columns, so the records are numbered 1 to 3 and start with the undeleted
        // mark ' '.
        exec("CREATE TABLE SA1 (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
             "A1_COD TEXT, A1_NOME VARCHAR(40), A1_SALDO NUMERIC(12,2))");
        exec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SALDO) VALUES ('1', 'a', 1), ('2', 'b', 2), ('3', 'c', 3)");
        // Lower case on purpose of the tests: the alias is "sa1" while DBINFO names the table
        // "SA1". Tests that switch aliases come back with the same spelling.
        text("DBSELECTAREA", {str("sa1")});
    }

    std::unique_ptr<vm::Machine> vm_;
};

TEST(GenericRegistry, EveryNameIsRegisteredAndFixedAnswersHold) {
    installDatabase();
    for (std::string_view name :
         {"DBNICKINDEXKEY", "DBRECALL", "DBRECORDINFO", "DBREINDEX", "DBRLOCK", "DBRLOCKLIST", "DBRUNLOCK",
          "DBSETACTFLD", "DBSETDRIVER", "DBUNLOCK", "DBUNLOCKALL", "DELETED", "FCOUNT", "DBCLEARALLFILTER",
          "DBGETACTFLD", "DBFILTER", "DBFILTERCB", "DBINFO", "DBFIELDINFO", "GETDBEXTENSION", "FIELD",
          "FIELDBLOCK", "FIELDWBLOCK", "FOUND", "HEADER", "LASTREC", "NETERR", "RECSIZE", "ORDDESCEND", "RDDNAME",
          "RDDSETDEFAULT", "REALRDD", "FLOCK", "RLOCK", "SET"}) {
        // EXPECT rather than ASSERT, so one missing name doesn't hide the others.
        EXPECT_NE(vm::nativeTable().find(name), nullptr) << name;
    }
    auto machine = vm::testing::emptyVM();
    expectAnswers(*machine, {
                                {"DBNICKINDEXKEY", {str("x")}, ""},
                                {"DBREINDEX", {}, "Nil"},
                                {"GETDBEXTENSION", {}, ".dbf"},
                                {"FIELDBLOCK", {str("A1_COD")}, "Nil"},
                                {"FIELDWBLOCK", {str("A1_COD"), num(1)}, "Nil"},
                                {"ORDDESCEND", {}, "Nil"},
                                {"REALRDD", {}, "SQLITE"},
                            });
}

TEST(GenericWithoutEngine, PlainAnswers) {
    installDatabase();
    auto machine = vm::testing::emptyVM();
    // The lock rows depend on their order. RLOCK and FLOCK refuse an empty alias, but DBRLOCK
    // without a number lists record 1; DBRUNLOCK(1) takes it off again, and the second DBRUNLOCK
    // finds nothing left and answers .F.
    expectAnswers(*machine, {
                                {"DELETED", {}, ".F."},
                                {"DBRECALL", {}, "Nil"},
                                {"FOUND", {}, ".F."},
                                {"RLOCK", {}, ".F."},  // empty alias
                                {"FLOCK", {}, ".F."},
                                {"DBRLOCK", {}, ".T."},
                                {"DBRLOCKLIST", {}, "{1}"},
                                {"DBRUNLOCK", {num(1)}, ".T."},
                                {"DBRUNLOCK", {}, ".F."},
                                {"DBINFO", {num(9)}, "Nil"},
                                {"DBINFO", {num(33)}, "Nil"},
                                {"DBFIELDINFO", {num(1), num(1)}, "Nil"},
                                {"DBRECORDINFO", {num(1)}, ".F."},
                                {"DBRECORDINFO", {num(3)}, "Nil"},
                                {"FCOUNT", {}, "0"},
                                {"FIELD", {num(1)}, ""},
                                {"HEADER", {}, "0"},
                                {"RECSIZE", {}, "0"},
                                {"LASTREC", {}, "0"},
                                {"DBGETACTFLD", {}, "*"},
                                {"RDDNAME", {}, ""},
                            });
    // An alias name alone, with no table or engine behind it, is enough for RLOCK and FLOCK to
    // succeed and for RDDNAME to give the default driver.
    machine->setCurrentAlias("x");
    expectAnswers(*machine, {{"RLOCK", {}, ".T."}, {"DBRLOCKLIST", {}, "{1}"}, {"FLOCK", {}, ".T."},
                             {"RDDNAME", {}, "DBFCDX"}});
}

// Lists keep first-listing order without repeats; DBRUNLOCK answers whether
// anything was unlocked: a listed number or the engine's lock.
TEST_F(GenericTest, LockListsAndWhatUnlockingDid) {
    makeTable();
    // Record numbers are cut to whole ones, so 7.9 is 7 and adds nothing, and a negative number
    // means the current record, here 1. The engine's lock is apart from the list: unlocking 7
    // releases it while 1 and 3 stay listed, which is why the first DBRUNLOCK(9) answers .F. The
    // next RLOCK takes it again without changing the list. DBRUNLOCK(0) empties the whole list.
    expectAnswers(*vm_, {
                            {"RLOCK", {}, ".T."},
                            {"RLOCK", {}, ".T."},
                            {"DBRLOCK", {num(7)}, ".T."},
                            {"DBRLOCK", {num(7.9)}, ".T."},
                            {"DBRLOCK", {num(-2)}, ".T."},  // the current record, already listed
                            {"DBRLOCK", {num(3)}, ".T."},
                            {"DBRLOCKLIST", {}, "{1, 7, 3}"},
                            {"DBRUNLOCK", {num(7)}, ".T."},  // listed, and the engine's lock released
                            {"DBRLOCKLIST", {}, "{1, 3}"},
                            {"DBRUNLOCK", {num(9)}, ".F."},  // neither listed nor locked
                            {"RLOCK", {}, ".T."},
                            {"DBRUNLOCK", {num(9)}, ".T."},  // not listed, but the engine's lock given back
                            {"DBRLOCKLIST", {}, "{1, 3}"},
                            {"DBRUNLOCK", {num(0)}, ".T."},
                            {"DBRLOCKLIST", {}, "{}"},
                            {"DBRUNLOCK", {}, ".F."},
                        });
    // DBUNLOCKALL empties every alias's list; the file-lock mark stays.
    text("DBRLOCK", {num(2)});
    // Sets the file-lock mark of "sa1", which DBINFO(20) reads back further down.
    text("FLOCK");
    // A second alias with a list of its own shows that DBUNLOCKALL reaches beyond the current
    // alias, and that the file-lock mark is kept per alias: DBINFO(20) is .F. here.
    vm_->setCurrentAlias("OTHER");
    text("DBRLOCK", {num(5)});
    expectAnswers(*vm_, {{"DBUNLOCKALL", {}, ".T."}, {"DBRLOCKLIST", {}, "{}"}, {"DBINFO", {num(20)}, ".F."}});
    vm_->setCurrentAlias("sa1");
    // The list that held record 2 is empty although "sa1" wasn't current when DBUNLOCKALL ran. The
    // mark outlives DBUNLOCK as well.
    expectAnswers(*vm_, {{"DBRLOCKLIST", {}, "{}"}, {"DBINFO", {num(20)}, ".T."}, {"DBUNLOCK", {}, ".T."},
                         {"DBINFO", {num(20)}, ".T."}});
}

TEST_F(GenericTest, DbInfoCodes) {
    makeTable();
    // The table has only three records, yet 4 is listed: the list isn't checked against the table.
    // DBINFO(8) shows it as {4}.
    text("DBRLOCK", {num(4)});
    // Codes outside 1 to 36 answer Nil, and so do some inside, such as 5 and 35. A fraction is
    // dropped: 2.9 is taken as 2, since 3 would answer 107. Codes 3 and 30 count the hidden
    // columns (15+20+20+40+12 = 107, five columns), while HEADER adds up the program's fields
    // alone, 20+40+12 = 72, and RECSIZE is one more.
    expectAnswers(*vm_, {
                            {"DBINFO", {}, "Nil"},
                            {"DBINFO", {num(0)}, "Nil"},
                            {"DBINFO", {num(37)}, "Nil"},
                            {"DBINFO", {num(-1)}, "Nil"},
                            {"DBINFO", {num(1)}, ".T."},
                            {"DBINFO", {num(2.9)}, ".T."},
                            {"DBINFO", {num(36)}, ".T."},
                            // R_E_C_N_O_ 15, D_E_L_E_T_ 20, A1_COD 20, A1_NOME 40, A1_SALDO 12
                            {"DBINFO", {num(3)}, "107"},
                            {"DBINFO", {num(7)}, "107"},
                            {"DBINFO", {num(8)}, "{4}"},
                            {"DBINFO", {num(9)}, ".dbf"},
                            {"DBINFO", {num(10)}, "SA1"},
                            {"DBINFO", {num(20)}, ".F."},
                            {"DBINFO", {num(26)}, ".F."},
                            {"DBINFO", {num(27)}, ".F."},
                            {"DBINFO", {num(28)}, ""},
                            {"DBINFO", {num(29)}, ".F."},
                            {"DBINFO", {num(30)}, "5"},
                            {"DBINFO", {num(33)}, "SA1"},
                            {"DBINFO", {num(5)}, "Nil"},
                            {"DBINFO", {num(35)}, "Nil"},
                            {"DBRECORDINFO", {num(3)}, "107"},
                            {"DBRECORDINFO", {num(5)}, ".F."},
                            {"DBRECORDINFO", {num(2)}, "Nil"},
                            {"HEADER", {}, "72"},
                            {"RECSIZE", {}, "73"},
                            {"LASTREC", {}, "3"},
                        });
    // Only the length of the printed answer is checked, not its content.
    EXPECT_EQ(text("DBINFO", {num(4)}).size(), 8u);
}

// FCOUNT, FIELD and DBFIELDINFO see the program's fields only.
TEST_F(GenericTest, FieldsAreTheProgramsColumns) {
    // The active-field rows at the end build on each other. Names are trimmed, matched in any
    // case, and empty items skipped, so switching off two of three fields leaves FCOUNT 1 and
    // switching A1_NOME on again gives 2. "*" without a flag switches off every column, hidden
    // ones included; the list is then empty, whereas the answer "*" stands for the untouched
    // state.
    makeTable();
    // Positions skip the hidden columns, so field 1 is A1_COD although it is the table's third
    // column. DBFIELDINFO takes the property first (1 name, 2 type, 3 width, 4 decimals) and the
    // position second; an unknown property, a missing position or one out of range gives Nil.
    expectAnswers(*vm_, {
                            {"FCOUNT", {}, "3"},
                            {"FIELD", {num(1)}, "A1_COD"},
                            {"FIELD", {num(3)}, "A1_SALDO"},
                            {"FIELD", {num(0)}, ""},
                            {"FIELD", {num(4)}, ""},
                            {"DBFIELDINFO", {num(1), num(2)}, "A1_NOME"},
                            {"DBFIELDINFO", {num(2), num(2)}, "C"},
                            {"DBFIELDINFO", {num(3), num(2)}, "40"},
                            {"DBFIELDINFO", {num(4), num(3)}, "2"},
                            {"DBFIELDINFO", {num(2), num(3)}, "N"},
                            {"DBFIELDINFO", {num(1), num(0)}, "Nil"},
                            {"DBFIELDINFO", {num(5), num(1)}, "Nil"},
                            {"DBFIELDINFO", {num(1)}, "Nil"},
                            {"DBFIELDINFO", {num(1), num(4)}, "Nil"},
                        });
    // Active fields narrow FCOUNT; DBGETACTFLD lists every active column.
    expectAnswers(*vm_, {
                            {"DBGETACTFLD", {}, "*"},
                            {"DBSETACTFLD", {str(" a1_cod ,,A1_NOME"), Value::logical(false)}, "Nil"},
                            {"DBGETACTFLD", {}, "R_E_C_N_O_,D_E_L_E_T_,A1_SALDO"},
                            {"FCOUNT", {}, "1"},
                            {"DBSETACTFLD", {str("A1_NOME"), Value::logical(true)}, "Nil"},
                            {"FCOUNT", {}, "2"},
                            {"DBSETACTFLD", {str("*")}, "Nil"},
                            {"DBGETACTFLD", {}, ""},
                            {"FCOUNT", {}, "0"},
                        });
}

// Each VM keeps its own bookkeeping: a second VM on the same database sees
// none of the first one's lists, marks, flags or default RDD.
TEST_F(GenericTest, BookkeepingBelongsToOneVM) {
    makeTable();
    // NETERR answers the value after the call, and Nil leaves it alone. RDDSETDEFAULT and
    // DBSETDRIVER answer the driver from before the call, so each row shows what the previous one
    // did: "XYZ" isn't accepted, as the next row still answers TOPCONN. The rows end with every
    // piece of state away from its default, which the second VM's answers rely on.
    expectAnswers(*vm_, {
                            {"NETERR", {}, ".F."},
                            {"NETERR", {Value::logical(true)}, ".T."},
                            {"NETERR", {}, ".T."},
                            {"NETERR", {Value()}, ".T."},
                            {"NETERR", {num(0)}, ".F."},
                            {"NETERR", {num(1)}, ".T."},
                            {"RDDSETDEFAULT", {str("topconn")}, "DBFCDX"},
                            {"RDDSETDEFAULT", {}, "TOPCONN"},
                            {"RDDSETDEFAULT", {str("XYZ")}, "TOPCONN"},
                            {"DBSETDRIVER", {str(" sqlite ")}, "TOPCONN"},
                            {"RDDSETDEFAULT", {Value()}, "SQLITE"},
                            {"RDDNAME", {}, "SQLITE"},
                            {"DBRLOCK", {num(9)}, ".T."},
                            {"FLOCK", {}, ".T."},
                        });
    auto other = newVM();
    // The same alias as in the first VM, so a list or mark shared by alias name would show up
    // here.
    other->setCurrentAlias("sa1");
    expectAnswers(*other, {{"NETERR", {}, ".F."},
                           {"RDDNAME", {}, "DBFCDX"},
                           {"DBRLOCKLIST", {}, "{}"},
                           {"DBINFO", {num(20)}, ".F."}});
}

TEST_F(GenericTest, DeletedFollowsTheCachedMark) {
    makeTable();
    struct Mark {
        Value value;
        std::string_view deleted;
    };
    // Only a mark of exactly "*" counts as deleted; a longer one, one with a leading blank, an
    // empty one and Nil don't.
    for (const Mark& m : {Mark{str("*"), ".T."}, Mark{str(" "), ".F."}, Mark{str(""), ".F."},
                          Mark{str("**"), ".F."}, Mark{str(" *"), ".F."}, Mark{Value(), ".F."}}) {
        // The mark is put through the engine rather than by an SQL update. ASSERT, because after a
        // failed put the checks would read the previous round's mark.
        ASSERT_TRUE(vm_->dbEngine()->fieldPut("D_E_L_E_T_", m.value).ok());
        EXPECT_EQ(text("DELETED"), m.deleted) << m.value.string();
        EXPECT_EQ(text("DBRECORDINFO", {num(1)}), m.deleted);
    }
    // The loop ends with a Nil mark, which reads as not deleted, so the .T. that follows comes
    // from DBDELETE.
    text("DBDELETE");
    EXPECT_EQ(text("DELETED"), ".T.");
    text("DBRECALL");
    EXPECT_EQ(text("DELETED"), ".F.");
}

// A table whose only columns are hidden has no program fields and no width.
TEST_F(GenericTest, OnlyHiddenColumns) {
    // The widths add up to 15+20+15 = 50 for DBINFO(3), which counts hidden columns. RECSIZE is 0
    // here, not 1: the extra one is added only when there are program fields.
    exec("CREATE TABLE HID (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT, R_E_C_D_E_L_ INTEGER)");
    text("DBSELECTAREA", {str("HID")});
    expectAnswers(*vm_, {{"FCOUNT", {}, "0"},
                         {"FIELD", {num(1)}, ""},
                         {"HEADER", {}, "0"},
                         {"RECSIZE", {}, "0"},
                         {"DBINFO", {num(30)}, "3"},
                         {"DBINFO", {num(3)}, "50"}});
}

}  // namespace
}  // namespace morlac::db
