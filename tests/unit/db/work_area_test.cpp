// The work areas of an engine side by side: switchArea brings an area back
// as it was left, selectArea too but for the changes made without a lock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/sqlite_engine.h"
#include "unit/db/db_fixture.h"

namespace morlac::db {
namespace {

using runtime::Value;

class WorkAreasTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        engine_ = openEngine();
        ASSERT_TRUE(engine_);
        for (const char* sql : {"CREATE TABLE A (R_E_C_N_O_ INTEGER PRIMARY KEY, NAME TEXT)",
                                "INSERT INTO A (NAME) VALUES ('a1'), ('a2'), ('a3')",
                                "CREATE TABLE B (R_E_C_N_O_ INTEGER PRIMARY KEY, CODE TEXT)",
                                "INSERT INTO B (CODE) VALUES ('b1'), ('b2')"})
            ASSERT_TRUE(engine_->exec(sql, {}).ok()) << sql;
    }
    std::string field(std::string_view name) { return engine_->fieldGet(name).value().string(); }
    std::string switchTo(std::string_view alias) {
        auto left = engine_->switchArea(alias);
        EXPECT_TRUE(left.ok()) << left.error().message();
        return left.ok() ? left.value() : "?";
    }
    std::shared_ptr<SQLiteEngine> engine_;
};

TEST_F(WorkAreasTest, SwitchingBackFindsTheAreaAsItWasLeft) {
    ASSERT_TRUE(engine_->selectArea("a").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", runtime::newString("changed")).ok());
    EXPECT_EQ(switchTo("b"), "A");
    EXPECT_EQ(engine_->selected()->alias(), "B");
    EXPECT_EQ(field("CODE"), "b1");
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_EQ(engine_->recNo(), 2);
    EXPECT_EQ(field("NAME"), "changed");  // the unsaved change is still there
    EXPECT_EQ(switchTo("b"), "A");
    EXPECT_EQ(field("CODE"), "b2");
    // The same area again changes nothing.
    EXPECT_EQ(switchTo("B"), "B");
    EXPECT_EQ(field("CODE"), "b2");
}

TEST_F(WorkAreasTest, AWalkKeptAsideGoesOnWhereItStood) {
    // A selection read row by row as the cursor moves: kept aside, it holds
    // no statement open, and writes to its table meanwhile do not wait.
    ASSERT_TRUE(engine_->selectArea("A").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(switchTo("B"), "A");
    ASSERT_TRUE(engine_->skip(1).ok());
    ASSERT_TRUE(engine_->exec("UPDATE A SET NAME = 'new3' WHERE R_E_C_N_O_ = 3", {}).ok());
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_EQ(field("NAME"), "a2");
    EXPECT_EQ(engine_->recNo(), 2);
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_EQ(field("NAME"), "new3");
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_TRUE(engine_->eof());
    EXPECT_EQ(switchTo("B"), "A");
    EXPECT_EQ(field("CODE"), "b2");
}

TEST_F(WorkAreasTest, SelectAreaKeepsTheRecordAndDropsUnlockedChanges) {
    ASSERT_TRUE(engine_->selectArea("A").ok());
    ASSERT_TRUE(engine_->goBottom().ok());
    ASSERT_TRUE(engine_->selectArea("B").ok());
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_EQ(field("NAME"), "a3");
    ASSERT_TRUE(engine_->fieldPut("NAME", runtime::newString("unsaved")).ok());
    EXPECT_EQ(switchTo("B"), "A");
    // Selected again, A stands where it stood; its change made without a
    // lock is gone.
    ASSERT_TRUE(engine_->selectArea("A").ok());
    EXPECT_EQ(engine_->recNo(), 3);
    EXPECT_EQ(field("NAME"), "a3");
}

// Raw SQL or a rollback of the engine may have changed the rows an area
// holds: switched back, the area reads them again, on the record it stood
// on (its unsaved changes are lost), unless the engine holds its table's
// lock.
TEST_F(WorkAreasTest, AnAreaReadsItsRowsAgainAfterRawSqlOrARollback) {
    ASSERT_TRUE(engine_->selectArea("A").ok());
    ASSERT_TRUE(engine_->skip(1).ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", runtime::newString("unsaved")).ok());
    EXPECT_EQ(switchTo("B"), "A");
    ASSERT_TRUE(engine_->exec("UPDATE A SET NAME = 'fresh' WHERE R_E_C_N_O_ = 1; DELETE FROM A WHERE R_E_C_N_O_ = 3",
                              {})
                    .ok());
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_EQ(engine_->recNo(), 2);
    EXPECT_EQ(field("NAME"), "a2");
    ASSERT_TRUE(engine_->goTop().ok());
    EXPECT_EQ(field("NAME"), "fresh");

    ASSERT_TRUE(engine_->recLock().ok());
    ASSERT_TRUE(engine_->fieldPut("NAME", runtime::newString("mine")).ok());
    EXPECT_EQ(switchTo("B"), "A");
    ASSERT_TRUE(engine_->exec("UPDATE B SET CODE = 'b!'", {}).ok());
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_EQ(field("NAME"), "mine");
    ASSERT_TRUE(engine_->msUnlock().ok());

    ASSERT_TRUE(engine_->beginTransaction().ok());
    ASSERT_TRUE(engine_->append().ok());
    EXPECT_EQ(engine_->recCount(), 3);
    EXPECT_EQ(switchTo("B"), "A");
    ASSERT_TRUE(engine_->rollbackTransaction().ok());
    ASSERT_TRUE(engine_->endTransaction().ok());
    EXPECT_EQ(field("CODE"), "b!");
    EXPECT_EQ(switchTo("A"), "B");
    EXPECT_FALSE(engine_->eof()) << "the record it stood on is gone, its place kept";
    EXPECT_EQ(engine_->recCount(), 2);
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_TRUE(engine_->eof()) << "nothing after its place";
    ASSERT_TRUE(engine_->goBottom().ok());
    EXPECT_EQ(field("NAME"), "a2");
}

TEST_F(WorkAreasTest, NoAreaAndFailedSwitches) {
    // Nothing selected: the switch back to "" leaves no area.
    EXPECT_EQ(switchTo("A"), "");
    EXPECT_EQ(field("NAME"), "a1");
    EXPECT_EQ(switchTo(""), "A");
    EXPECT_EQ(engine_->selected(), nullptr);
    EXPECT_TRUE(engine_->eof());
    EXPECT_TRUE(engine_->fieldGet("NAME").value().isNil());
    EXPECT_EQ(switchTo("A"), "");
    EXPECT_EQ(field("NAME"), "a1");
    // A table that does not exist, or a name the table-name rule refuses,
    // changes nothing.
    ASSERT_TRUE(engine_->skip(1).ok());
    EXPECT_FALSE(engine_->switchArea("missing").ok());
    EXPECT_FALSE(engine_->switchArea("A; DROP TABLE B").ok());
    EXPECT_EQ(engine_->selected()->alias(), "A");
    EXPECT_EQ(field("NAME"), "a2");
    EXPECT_EQ(switchTo("B"), "A");
}

}  // namespace
}  // namespace morlac::db
