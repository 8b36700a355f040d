// The browse exchange on a real SQLite table: the request's columns, rows
// and exact text, the answers carried out (insert, update, delete, close)
// and the failures of FWMBrowse, with a scripted screen in place of a
// front-end.
#include <gtest/gtest.h>

#include <deque>

#include "db/branches.h"
#include "ui/browse_exchange.h"
#include "ui/terminal_provider.h"
#include "unit/db/db_fixture.h"
#include "vm/vm.h"

namespace morlac::ui {
namespace {

using runtime::Value;

// A screen that answers each browse request with the next scripted answer
// ("close" once they run out) and keeps the requests.
struct ScriptedScreen final : vm::UIProvider, vm::BrowseUI {
    // Used from the front, one for each request; a test fills it before it activates the browse.
    std::deque<std::string> answers;
    // Copies in the order of the calls, so they stay readable after the view handed to browse is
    // gone.
    std::vector<std::string> requests;

    // The close given for an empty script ends the activation, which otherwise asks again after
    // each save or delete. So a script of three saves leads to four requests.
    support::Result<std::string> browse(std::string_view request) override {
        requests.emplace_back(request);
        if (answers.empty()) return std::string(R"({"action":"close"})");
        std::string next = answers.front();
        answers.pop_front();
        return next;
    }
    std::string inputText(std::string_view, std::string_view def, bool) override { return std::string(def); }
    int64_t menu(const std::vector<std::string>&, std::string_view) override { return 0; }
    void msgAlert(std::string_view, std::string_view) override {}
    void msgInfo(std::string_view, std::string_view) override {}
    void msgStop(std::string_view, std::string_view) override {}
    bool msgYesNo(std::string_view, std::string_view) override { return false; }
};

class BrowseExchangeTest : public db::testing::DatabaseTest {
protected:
    // The machine, the engine and the screen are shared with the fixture: tables a test prepares
    // through exec are the ones the browse reads, and what it shows can be looked up in screen_
    // afterwards.
    void SetUp() override {
        DatabaseTest::SetUp();
        engine_ = openEngine();
        vm_ = vm::testing::emptyVM();
        vm_->setDBEngine(engine_);
        screen_ = std::make_shared<ScriptedScreen>();
        vm_->setUIProvider(screen_);
    }

    // A failed ASSERT leaves only this helper, not the calling test, so the statement is put in
    // the message to tell which step of the setup broke.
    void exec(const std::string& statement) {
        support::Status done = engine_->exec(statement, {});
        ASSERT_TRUE(done.ok()) << statement << ": " << done.error().message();
    }

    // A function with a result cannot use ASSERT, so a failed query is recorded and gives no rows.
    // Callers that index the first row count on the query finding one.
    std::vector<std::map<std::string, std::string>> rows(const std::string& statement) {
        auto found = engine_->queryRows(statement, {});
        EXPECT_TRUE(found.ok()) << found.error().message();
        return found.ok() ? found.value() : std::vector<std::map<std::string, std::string>>{};
    }

    // ACTIVATE through the class, as a program calls it.
    support::Result<Value> activate(std::string_view alias, std::string_view title = "") {
        // Each call builds a new object, so alias and title do not carry over from one activation
        // to the next within a test. The title is set even when empty, in which case the browse
        // shows the alias instead.
        const vm::BuiltinClass* browse = vm::nativeTable().findCreatable("FWMBROWSE");
        EXPECT_NE(browse, nullptr);
        Value object = browse->newObject();
        std::vector<Value> aliasArg{runtime::newString(alias)}, titleArg{runtime::newString(title)};
        EXPECT_TRUE(browse->method("SETALIAS")(*vm_, object, aliasArg).ok());
        EXPECT_TRUE(browse->method("SETTITLE")(*vm_, object, titleArg).ok());
        return browse->method("ACTIVATE")(*vm_, object, {});
    }

    std::shared_ptr<db::SQLiteEngine> engine_;
    std::unique_ptr<vm::Machine> vm_;
    std::shared_ptr<ScriptedScreen> screen_;
};

// Without an SX3 table the columns come from the table itself, all as type C with size 0. The
// three bookkeeping columns and the name with a blank in it are left out, and a1_nome is listed in
// upper case.
TEST_F(BrowseExchangeTest, TableWithoutDictionaryShowsItsOwnColumns) {
    exec("CREATE TABLE SA1 (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT DEFAULT ' ', R_E_C_D_E_L_ INTEGER, "
         "A1_COD TEXT, a1_nome TEXT, \"BAD NAME\" TEXT)");
    exec("INSERT INTO SA1 (A1_COD, a1_nome) VALUES ('01', 'Ana <&> \"x\"')");
    // The asterisk marks the row as deleted, so it must be missing from the items although it is
    // still stored.
    exec("INSERT INTO SA1 (A1_COD, a1_nome, D_E_L_E_T_) VALUES ('02', 'gone', '*')");
    // Blanks around the alias and its lower case do not matter: the request carries SA1 as both
    // alias and title.
    ASSERT_TRUE(activate(" sa1 ").ok());
    ASSERT_EQ(screen_->requests.size(), 1u);
    EXPECT_EQ(screen_->requests[0],
              R"({"title":"SA1","alias":"SA1","columns":[)"
              R"({"property":"A1_COD","label":"A1_COD","type":"C","size":0,"decimal":0},)"
              R"({"property":"A1_NOME","label":"A1_NOME","type":"C","size":0,"decimal":0}],)"
              R"("items":[{"A1_COD":"01","A1_NOME":"Ana \u003c\u0026\u003e \"x\"","recno":1}]})");
}

TEST_F(BrowseExchangeTest, DictionaryGivesLabelsTypesAndOrder) {
    exec("CREATE TABLE SX3 (X3_ARQUIVO TEXT, X3_ORDEM TEXT, X3_CAMPO TEXT, X3_TITULO TEXT, X3_TIPO TEXT, "
         "X3_TAMANHO TEXT, X3_DECIMAL TEXT)");
    // Stored first but ordered 03, so it has to come after B1_COD. The lower-case table name still
    // matches SB1, and the blanks around the field name and the title are trimmed.
    exec("INSERT INTO SX3 VALUES ('sb1', '03', 'B1_PRECO  ', ' Preco ', 'N', '12', '2')");
    // An empty title falls back to the column name, and a size of 'x' or an empty decimal count
    // reads as 0.
    exec("INSERT INTO SX3 VALUES ('SB1', '01', 'b1_cod', '', 'C', 'x', '')");
    // SB1 has no such column, so this entry must not reach the request.
    exec("INSERT INTO SX3 VALUES ('SB1', '02', 'B1_FALTA', 'Sem coluna', 'C', '5', '0')");
    exec("INSERT INTO SX3 VALUES ('SB1', '04', 'FILIAL', 'Filial', 'C', '6', '0')");
    // B1_OUTRO has no dictionary entry and therefore stays out of the request, even though the
    // table holds it.
    exec("CREATE TABLE SB1 (B1_COD TEXT, B1_PRECO REAL, B1_OUTRO TEXT, FILIAL TEXT)");
    // Six blanks are the branch in force here, as this test sets none; the row with 'OTHER ' is
    // the one left out.
    exec("INSERT INTO SB1 VALUES ('P1', 12.5, 'x', '      ')");
    // SQLite keeps a text that is no number as text even in a REAL column, so the browse really
    // meets 'abc' in a numeric field and shows 0.
    exec("INSERT INTO SB1 VALUES ('P2', 'abc', 'y', '      ')");
    exec("INSERT INTO SB1 VALUES ('P3', 1, 'z', 'OTHER ')");
    ASSERT_TRUE(activate("SB1", "Produtos").ok());
    ASSERT_EQ(screen_->requests.size(), 1u);
    // Columns in X3_ORDEM; a missing column and FILIAL skipped; the rows of
    // another branch left out; numeric texts as numbers (0 when they do not
    // read).
    EXPECT_EQ(screen_->requests[0],
              R"({"title":"Produtos","alias":"SB1","columns":[)"
              R"({"property":"B1_COD","label":"B1_COD","type":"C","size":0,"decimal":0},)"
              R"({"property":"B1_PRECO","label":"Preco","type":"N","size":12,"decimal":2}],)"
              R"("items":[{"B1_COD":"P1","B1_PRECO":12.5,"recno":1},{"B1_COD":"P2","B1_PRECO":0,"recno":2}]})");
}

TEST_F(BrowseExchangeTest, SaveInsertsWithDeletedFlagAndBranchThenUpdates) {
    exec("CREATE TABLE SA1 (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT DEFAULT ' ', FILIAL TEXT, A1_COD TEXT, "
         "A1_NOME TEXT)");
    // The answers never name a branch, so the inserted row can only get its FILIAL from the
    // machine, which has to be set before the browse is activated.
    ASSERT_TRUE(db::setActiveFilial(*vm_, "01    "));
    // Record 0 asks for an insert, any other number here for an update of that row. The unknown
    // column in the first answer is dropped while A1_COD is stored; the third names no known
    // column at all and changes nothing, yet the browse goes on.
    screen_->answers = {
        R"({"action":"save","recno":0,"data":{"A1_COD":"7","UNKNOWN":"ignored"}})",
        R"({"action":"save","recno":1,"data":{"A1_NOME":"Ana'; DROP TABLE SA1; --"}})",
        R"({"action":"save","recno":1,"data":{"NOPE":"x"}})",
    };
    auto done = activate("SA1");
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_TRUE(done->isNil());
    EXPECT_EQ(screen_->requests.size(), 4u);  // shown again after each save
    auto stored = rows("SELECT R_E_C_N_O_, D_E_L_E_T_, FILIAL, A1_COD, A1_NOME FROM SA1");
    // A single row shows that the second answer changed the inserted row and that the third added
    // none.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["D_E_L_E_T_"], " ");
    EXPECT_EQ(stored[0]["FILIAL"], "01    ");
    EXPECT_EQ(stored[0]["A1_COD"], "7");
    // The quote and the SQL in the value come back character for character, and the table is still
    // there to be read.
    EXPECT_EQ(stored[0]["A1_NOME"], "Ana'; DROP TABLE SA1; --");
    // The last request was built after all three saves, so the browse reads the rows again rather
    // than repeating its first list.
    EXPECT_NE(screen_->requests[3].find(R"("A1_NOME":"Ana'; DROP TABLE SA1; --")"), std::string::npos);
}

// The flag column decides what a delete does: SA1 has D_E_L_E_T_ and keeps the row with a mark,
// SA2 has none and loses the row.
TEST_F(BrowseExchangeTest, DeleteMarksOrRemovesTheRow) {
    exec("CREATE TABLE SA1 (D_E_L_E_T_ TEXT DEFAULT ' ', A1_COD TEXT)");
    exec("CREATE TABLE SA2 (A2_COD TEXT)");
    // Neither table declares a key, so the record number is SQLite's rowid, which runs from 1 to 5
    // here.
    for (int i = 1; i <= 5; ++i) {
        exec("INSERT INTO SA1 (A1_COD) VALUES ('" + std::to_string(i) + "')");
        exec("INSERT INTO SA2 (A2_COD) VALUES ('" + std::to_string(i) + "')");
    }
    // Deleting record 0 matches no row and is no failure: two answers and the final close make
    // three requests.
    screen_->answers = {R"({"action":"delete","recno":5})", R"({"action":"delete","recno":0})"};
    ASSERT_TRUE(activate("SA1").ok());
    ASSERT_EQ(screen_->requests.size(), 3u);
    EXPECT_NE(screen_->requests[0].find(R"("recno":5)"), std::string::npos);
    // The second request follows the delete, so the marked row must already be gone from its
    // items.
    EXPECT_EQ(screen_->requests[1].find(R"("recno":5)"), std::string::npos);
    EXPECT_EQ(rows("SELECT D_E_L_E_T_ FROM SA1 WHERE rowid = 5")[0]["D_E_L_E_T_"], "*");

    // The screen serves both activations of this test; without this the requests for SA1 would
    // stay in front of those for SA2.
    screen_->requests.clear();
    screen_->answers = {R"({"action":"delete","recno":2,"data":null})"};
    ASSERT_TRUE(activate("SA2").ok());
    // Result rows are keyed by column name, so the count needs the alias N to be looked up.
    EXPECT_EQ(rows("SELECT COUNT(*) AS N FROM SA2")[0]["N"], "4");
    EXPECT_TRUE(rows("SELECT * FROM SA2 WHERE rowid = 2").empty());
}

TEST_F(BrowseExchangeTest, AnswersThatDoNotDecodeFailTheBrowseWithoutWriting) {
    exec("CREATE TABLE SA1 (A1_COD TEXT)");
    exec("INSERT INTO SA1 VALUES ('a')");
    // In turn: no JSON, a record number written as a fraction, one written as text, a data value
    // that is not text, text after the object, and an array in place of the object.
    for (const char* answer : {
             "not json",
             R"({"action":"delete","recno":1.0})",
             R"({"action":"delete","recno":"1"})",
             R"({"action":"save","recno":0,"data":{"A1_COD":5}})",
             R"({"action":"save"} trailing)",
             R"([1])",
         }) {
        screen_->requests.clear();
        screen_->answers = {answer};
        auto done = activate("SA1");
        ASSERT_FALSE(done.ok()) << answer;
        EXPECT_EQ(done.error().message(), "FWMBrowse: resposta do front-end inv\xc3\xa1lida") << answer;
        // A bad answer ends the activation at once; the screen is not asked a second time.
        EXPECT_EQ(screen_->requests.size(), 1u) << answer;
        // Had they been carried out, the deletes would leave 0 rows and the save with record 0
        // would make 2.
        EXPECT_EQ(rows("SELECT COUNT(*) AS N FROM SA1")[0]["N"], "1") << answer;
    }
    // Any readable action other than save and delete closes.
    for (const char* answer : {R"({"action":"close","recno":0,"data":null})", R"({"action":"other","recno":1})"}) {
        screen_->answers = {answer};
        EXPECT_TRUE(activate("SA1").ok()) << answer;
    }
}

// With every column hidden the request still has an empty column list and one item per live row,
// holding only its record number. The row marked with an asterisk is filtered out although its
// flag column is not shown.
TEST_F(BrowseExchangeTest, TableOfHiddenColumnsBrowsesWithoutColumns) {
    exec("CREATE TABLE HIDDEN (D_E_L_E_T_ TEXT, R_E_C_N_O_ INTEGER)");
    exec("INSERT INTO HIDDEN VALUES (' ', 1)");
    exec("INSERT INTO HIDDEN VALUES ('*', 2)");
    ASSERT_TRUE(activate("HIDDEN").ok());
    ASSERT_EQ(screen_->requests.size(), 1u);
    EXPECT_EQ(screen_->requests[0], R"({"title":"HIDDEN","alias":"HIDDEN","columns":[],"items":[{"recno":1}]})");
}

TEST_F(BrowseExchangeTest, Failures) {
    // Folds success into the text "ok", so an activation that unexpectedly works shows up as a
    // differing message.
    auto message = [&](std::string_view alias) {
        auto done = activate(alias);
        return done.ok() ? std::string("ok") : done.error().message();
    };
    EXPECT_EQ(message("SA1-X"), "FWMBrowse: alias inv\xc3\xa1lido \"SA1-X\"");
    EXPECT_EQ(message(""), "FWMBrowse: alias inv\xc3\xa1lido \"\"");
    EXPECT_EQ(message("NOWHERE"), "FWMBrowse: tabela NOWHERE n\xc3\xa3o encontrada");
    // All three failures above come before the screen is asked for anything.
    EXPECT_TRUE(screen_->requests.empty());

    // SA1 does not exist in this test, so getting this message instead of the one about a missing
    // table shows that the screen is checked before the table is looked up.
    vm_->setUIProvider(nullptr);
    EXPECT_EQ(message("SA1"), "FWMBrowse: requer o modo web (morlac serve)");
    // The screen goes back in first, so that the database is the only thing lacking for the next
    // message.
    vm_->setUIProvider(screen_);
    vm_->setDBEngine(nullptr);
    EXPECT_EQ(message("SA1"), "FWMBrowse: nenhum banco de dados conectado");
}

TEST_F(BrowseExchangeTest, ObjectsWithoutStateAndArgumentsReadAsText) {
    const vm::BuiltinClass* browse = vm::nativeTable().findCreatable("FWMBROWSE");
    ASSERT_NE(browse, nullptr);
    // Made by name alone and not through the class's newObject, the object lacks the state the
    // methods work on; they must report that as an error.
    Value bare = runtime::newObject("FWMBrowse");
    auto failed = browse->method("SETTITLE")(*vm_, bare, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "FWMBrowse: objeto sem estado interno");

    // SETALIAS without an argument reads the text "Nil"; NEW answers the object.
    Value object = browse->newObject();
    auto same = browse->method("NEW")(*vm_, object, {});
    ASSERT_TRUE(same.ok());
    // NEW hands back the very object it was called on, so a program can go on with its result.
    EXPECT_TRUE(same->equals(object));
    ASSERT_TRUE(browse->method("SETALIAS")(*vm_, object, {}).ok());
    auto done = browse->method("ACTIVATE")(*vm_, object, {});
    ASSERT_FALSE(done.ok());
    // The missing argument became the alias "Nil", which is put in upper case like any other and
    // then looked up as a table.
    EXPECT_EQ(done.error().message(), "FWMBrowse: tabela NIL n\xc3\xa3o encontrada");
}

TEST_F(BrowseExchangeTest, UnencodableRequestIsEmptyAndTheTerminalClosesIt) {
    exec("CREATE TABLE SX3 (X3_ARQUIVO TEXT, X3_ORDEM TEXT, X3_CAMPO TEXT, X3_TITULO TEXT, X3_TIPO TEXT, "
         "X3_TAMANHO TEXT, X3_DECIMAL TEXT)");
    exec("INSERT INTO SX3 VALUES ('SB1', '01', 'B1_PRECO', 'Preco', 'N', '12', '2')");
    exec("CREATE TABLE SB1 (B1_PRECO TEXT)");
    // The column is TEXT but the dictionary calls it numeric, so 'inf' is read as infinity. JSON
    // has no such number, and the whole request fails to encode.
    exec("INSERT INTO SB1 VALUES ('inf')");
    ASSERT_TRUE(activate("SB1").ok());
    ASSERT_EQ(screen_->requests.size(), 1u);
    // The screen gets an empty text instead of an error, and the activation still succeeds because
    // the scripted screen answers with close.
    EXPECT_EQ(screen_->requests[0], "");

    TerminalUIProvider terminal;
    auto answer = terminal.browse("");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, R"({"action":"close","recno":0,"data":null})");
}

TEST(BrowseAnswer, EncodesMembersInOrderAndDataByName) {
    EXPECT_EQ(encodeBrowseAnswer({"close", 0, std::nullopt}), R"({"action":"close","recno":0,"data":null})");
    // The data sits in a sorted map, so A is written before B whatever order it was given in.
    EXPECT_EQ(encodeBrowseAnswer({"save", 12, std::map<std::string, std::string>{{"B", "x<"}, {"A", ""}}}),
              R"({"action":"save","recno":12,"data":{"A":"","B":"x\u003c"}})");
    // Member names match in any letter case, unknown members are skipped even when nested, and a
    // negative record number is kept as it is.
    auto decoded = decodeBrowseAnswer(R"({"Action":"save","RECNO":-3,"extra":[1,{"a":2}],"data":{"K":"v"}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->action, "save");
    EXPECT_EQ(decoded->recno, -3);
    ASSERT_TRUE(decoded->data);
    EXPECT_EQ(decoded->data->at("K"), "v");
    // Only the action is given here: the record number then reads as 0 and the data as absent, not
    // as an empty map.
    auto alone = decodeBrowseAnswer(R"({"action":"close"})");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->recno, 0);
    EXPECT_FALSE(alone->data);
}

}  // namespace
}  // namespace morlac::ui
