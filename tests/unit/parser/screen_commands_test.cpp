// The command syntax: @ and ACTIVATE, DEFINE, ADD/MENU/MENUITEM/PANELONLINE/
// PUBLISH MODEL, the xBase data commands, SET, PARAMTYPE and PREPARE
// ENVIRONMENT, each lowered to one statement holding a call.
#include <gtest/gtest.h>

#include <string>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpBody;
using testing::dumpProgram;
using testing::parse;
using testing::parseError;

struct Case {
    std::string_view source;
    std::string_view dump;
};

void expectBodies(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(dumpBody(c.source), c.dump) << c.source;
}

struct ErrorCase {
    std::string_view source;
    std::string_view error;
};

void expectErrors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) EXPECT_EQ(parseError(c.source), c.error) << c.source;
}

// The call of the first top-level statement (an expression statement or the
// value of an assignment).
const ast::CallExpr* firstCall(const ast::Program& program) {
    if (program.body.empty()) return nullptr;
    const ast::Statement* s = program.body[0];
    if (auto* e = ast::as<ast::ExprStmt>(s)) return ast::as<ast::CallExpr>(e->expr);
    if (auto* a = ast::as<ast::AssignStmt>(s)) return ast::as<ast::CallExpr>(a->value);
    return nullptr;
}

// ---- @ ----

TEST(AtCommand, ControlFormsPassValueAndClausesByPosition) {
    expectBodies({
        {"@ 5, 10 SAY cRotulo OF oDlg PIXEL", "AT_SAY(5, 10, cRotulo, \"OF\", oDlg)"},
        {"@ 5, 10 GET cNome PICTURE cMasc SIZE 100, 10 VALID !Empty(cNome)",
         "AT_GET(5, 10, \"cNome\", cNome, \"PICTURE\", cMasc, \"SIZE\", 100, 10, \"VALID\", {|| (.Not.Empty(cNome))})"},
        // The name of a GET is empty unless the value is a bare name.
        {"@ 5, 10 GET aDados[1]", "AT_GET(5, 10, \"\", aDados[1])"},
        {"@ 5, 10 BUTTON cTexto ACTION oDlg:End(), lOk := .T.",
         "AT_BUTTON(5, 10, cTexto, \"ACTION\", {|| oDlg:End()}, {|| (lOk := .T.)})"},
        // An event keeps a block as it is and wraps anything else.
        {"@ 5, 10 BUTTON cT ON CLICK {|| Foo()}", "AT_BUTTON(5, 10, cT, \"ON_CLICK\", {|| Foo()})"},
        {"@ 5, 10 BUTTON cT on click Foo() WHEN lOk", "AT_BUTTON(5, 10, cT, \"ON_CLICK\", {|| Foo()}, \"WHEN\", {|| lOk})"},
        // Any verb makes AT_<VERB>; PICT stays PICT.
        {"@ 1, 2 msget oGet var cX pict '@!' f3 'SA1'", "AT_MSGET(1, 2, oGet, \"VAR\", cX, \"PICT\", \"@!\", \"F3\", \"SA1\")"},
        // Flags, the 3D style, NO SCROLL and the field lists are dropped.
        {"@ 1, 2 LISTBOX oLb FIELDS HEADER 'a', 'b' SIZE 10, 20 3D NO SCROLL OF oDlg",
         "AT_LISTBOX(1, 2, oLb, \"HEADER\", \"a\", \"b\", \"SIZE\", 10, 20, \"OF\", oDlg)"},
        {"@ 1, 2 SAY x FIELDS ALIAS 'SA1' PIXEL READONLY", "AT_SAY(1, 2, x)"},
        {"@ 1, 2 SAY x FIELDS a1, a2 CENTERED", "AT_SAY(1, 2, x)"},
        // No value when a clause word follows the verb.
        {"@ 1, 2 CHECKBOX PROMPT 'p' SIZE 5, 6", "AT_CHECKBOX(1, 2, \"PROMPT\", \"p\", \"SIZE\", 5, 6)"},
        // A comma before a clause word closes the list.
        {"@ 1, 2 SAY 'a' SIZE 5, 6, PICTURE 'x'", "AT_SAY(1, 2, \"a\", \"SIZE\", 5, 6, \"PICTURE\", \"x\")"},
        // Rows and columns are expressions.
        {"@ nLin + 1, aPos[2] SAY 'x'", "AT_SAY((nLin + 1), aPos[2], \"x\")"},
        // Either coordinate may be moved as it is read.
        {"@ 10, nCol += 50 SAY 'x'", "AT_SAY(10, (nCol := (nCol + 50)), \"x\")"},
        {"@ nLin += 10, 5 SAY 'x'", "AT_SAY((nLin := (nLin + 10)), 5, \"x\")"},
    });
}

TEST(AtCommand, RectangleAndDialogForms) {
    expectBodies({
        {"@ 0, 0 TO 10, 40", "AT_BOX(0, 0, 10, 40)"},
        {"@ 0, 0 TO 10, 40 BOX cMold COLOR cCor", "AT_BOX(0, 0, 10, 40, cMold, cCor)"},
        {"@ 0, 0 TO 10 40 PIXEL MEMO SIZE 1, 2 OF oDlg", "AT_BOX(0, 0, 10, 40, 1, 2, oDlg)"},
        {"@ 0, 0 TO 300, 400 DIALOG oDlg TITLE cTitulo PIXEL", "oDlg := MSDIALOG(0, 0, 300, 400, cTitulo)"},
        {"@ 0, 0 TO 300, 400 DIALOG oDlg", "oDlg := MSDIALOG(0, 0, 300, 400, NIL)"},
        // The last TITLE list wins and gives its first value.
        {"@ 0, 0 TO 3, 4 dialog oDlg TITLE 'a', 'b' TITLE 'c'", "oDlg := MSDIALOG(0, 0, 3, 4, \"c\")"},
    });
}

TEST(AtCommand, AloneValuesAndAssignmentsAreStatements) {
    // In a body: '@' before a lone value or assignment is that statement.
    EXPECT_EQ(dumpProgram("Function f()\n@ nLinha\nx := 1\n@ y := 2\n"),
              "function f() { nLinha; x := 1; y := 2 }\n");
}

TEST(AtCommand, ClausesAndValuesAreNotTiedToTheLine) {
    expectBodies({
        {"@ 1, 2 SAY 'a'\nOF oDlg\nPIXEL\nx := 1", "AT_SAY(1, 2, \"a\", \"OF\", oDlg)\nx := 1"},
        {"@ 1, 2 SAY\n'a'", "AT_SAY(1, 2, \"a\")"},
        {"@ 1, 2 SAY 'a'\nIf x\nEndIf", "AT_SAY(1, 2, \"a\")\nif x {}"},
    });
    // A statement that begins with a clause word is taken into the command.
    EXPECT_EQ(parseError("@ 1, 2 SAY 'a'\nValue := 3\n"), "unexpected token 14 (\":=\") at t.prw:2:7");
}

TEST(AtCommand, Errors) {
    expectErrors({
        {"@ 1, 2 3 SAY", "expected @ command verb (SAY/GET/BUTTON/...), got \"3\" at t.prw:1:8"},
        {"@ 1, 2 'x'", "expected @ command verb (SAY/GET/BUTTON/...), got \"x\" at t.prw:1:8"},
        {"@ 0, 0 TO 1, 2 DIALOG 'x'", "expected 4, got 3 (\"x\") at t.prw:1:23"},
        {"@ 0, 0 TO 1, 2 DIALOG Self", "expected 4, got 5 (\"Self\") at t.prw:1:23"},
    });
}

// NOTE: '@' x, y at the start of a statement is always the screen command,
// even where an annotation could stand.
TEST(AtCommand, AtTheTopLevelItIsNoAnnotation) {
    for (std::string_view source : {"@ nLin + 1, 5 SAY 'x'\nFunction f()\n", "@ Row(), Col() SAY 'x'\nFunction f()\n",
                                    "@ aPos[1], 2 SAY 'x'\nFunction f()\n", "@ oDlg:nTop, 2 SAY 'x'\nFunction f()\n"}) {
        auto p = parse(source);
        ASSERT_TRUE(p.program) << p.error << " in " << source;
        ASSERT_EQ(p.program->body.size(), 1u) << source;
        const ast::CallExpr* call = firstCall(*p.program);
        ASSERT_NE(call, nullptr) << source;
        EXPECT_EQ(call->name, "AT_SAY") << source;
        EXPECT_TRUE(p.program->functions[0]->annotations.empty()) << source;
    }
    // Annotations keep their forms.
    EXPECT_EQ(dumpProgram("@Get('/x') User Function f()\n@Rest\nFunction g()\n"),
              "@Get(/x) user function f() {}\n@Rest() function g() {}\n");
}

// ---- ACTIVATE ----

TEST(Activate, EveryKindLowersToOneCall) {
    expectBodies({
        {"ACTIVATE MSDIALOG oDlg CENTERED ON INIT Carrega()", "ACTIVATE_MSDIALOG(oDlg, Carrega())"},
        // VALID without ON INIT takes the second place.
        {"ACTIVATE DIALOG oDlg VALID lOk", "ACTIVATE_MSDIALOG(oDlg, lOk)"},
        {"ACTIVATE WINDOW ::oWnd", "ACTIVATE_MSDIALOG(oWnd)"},
        {"ACTIVATE WINDOW Self:oWnd", "ACTIVATE_MSDIALOG(oWnd)"},
        // A later ON INIT replaces an earlier one; init comes before valid; AT and WINDOW are dropped.
        {"activate fwmbrowse oB ON INIT a() VALID b() ON INIT c() AT 1, 2 WINDOW oW ICONIZED CENTER",
         "ACTIVATE_MSDIALOG(oB, c(), b())"},
        // ON with another word ends the command.
        {"ACTIVATE MENU oM ON CLICK", "ACTIVATE_MSDIALOG(oM)\nON\nCLICK"},
        // A kind word that is not in the list is no command.
        {"ACTIVATE oDlg", "ACTIVATE\noDlg"},
    });
    EXPECT_EQ(parseError("ACTIVATE DIALOG 5"), "expected name, got 2 (\"5\") at t.prw:1:17");
}

// ---- DEFINE ----

TEST(Define, PassesCornersAndTitleOnly) {
    expectBodies({
        {"DEFINE MSDIALOG oDlg TITLE t FROM 0, 0 TO 400, 600 PIXEL OF oMainWnd", "oDlg := MSDIALOG(0, 0, 400, 600, t)"},
        {"DEFINE MSDIALOG oDlg FROM 0, 0 TO 400, 600 TITLE t", "oDlg := MSDIALOG(0, 0, 400, 600, t)"},
        {"DEFINE WIZARD oWiz TITLE t NEXT b FINISH f", "oWiz := WIZARD(NIL, NIL, NIL, NIL, t)"},
        {"REDEFINE BUTTON oBtn ID 101 OF oDlg ACTION b", "oBtn := BUTTON(NIL, NIL, NIL, NIL, NIL)"},
        {"CREATE PANEL oPnl FROM r1, c1 TO r2, c2", "oPnl := PANEL(r1, c1, r2, c2, NIL)"},
        {"DEFINE DIALOG TITLE t FROM r1 TO r2, c2", "DIALOG(r1, NIL, r2, c2, t)"},
        {"define fwmbrowse oBrw", "oBrw := FWMBROWSE(NIL, NIL, NIL, NIL, NIL)"},
        // The later list wins; a clause word right after a clause gives NIL.
        {"DEFINE DIALOG oD TITLE t1 TITLE t2", "oD := DIALOG(NIL, NIL, NIL, NIL, t2)"},
        {"DEFINE DIALOG oD TITLE FROM 1, 2", "oD := DIALOG(1, 2, NIL, NIL, NIL)"},
        // A comma before a clause word closes the list.
        {"DEFINE DIALOG oD FROM 1, 2, TO 3, 4", "oD := DIALOG(1, 2, 3, 4, NIL)"},
        // Every other clause form is read and dropped.
        {"DEFINE FWMBROWSE oB DATA TABLE ALIAS 'SA1' NO REPORT TOTAL IN COLUMN ALIGN LEFT AUTO SIZE "
         "NO END SECTION DATA ARRAY ARRAY a, b FUNCTION 'SUM' 3D ON CHANGE Foo() ON RIGHT CLICK Bar() "
         "COLORS 1, 2 PARAMETERS x HEADER 'h' TABLES 'SA1' CARGO FROM 1, 2",
         "oB := FWMBROWSE(1, 2, NIL, NIL, NIL)"},
    });
}

TEST(Define, Targets) {
    expectBodies({
        // After the clauses, on the same line; on a later line it is a new statement.
        {"DEFINE DIALOG TITLE t oDlg", "oDlg := DIALOG(NIL, NIL, NIL, NIL, t)"},
        {"DEFINE DIALOG TITLE t\noDlg := 1", "DIALOG(NIL, NIL, NIL, NIL, t)\noDlg := 1"},
        // Right after the kind word it is taken from any line.
        {"DEFINE DIALOG\noDlg TITLE 'x'", "oDlg := DIALOG(NIL, NIL, NIL, NIL, \"x\")"},
        // A name spelled like a clause word is that clause.
        {"DEFINE DIALOG Name 'x'", "DIALOG(NIL, NIL, NIL, NIL, NIL)"},
        {"DEFINE MSDIALOG ::oDlg TITLE 'x'", "MSDIALOG(NIL, NIL, NIL, NIL, \"x\")"},
        {"DEFINE MSDIALOG aDlg[2][n] TITLE 'x'", "aDlg[2][n] := MSDIALOG(NIL, NIL, NIL, NIL, \"x\")"},
        // CARGO takes no value: the name after it becomes the target ...
        {"DEFINE DIALOG CARGO x", "x := DIALOG(NIL, NIL, NIL, NIL, NIL)"},
        // ... or starts the next statement.
        {"DEFINE DIALOG oW CARGO x", "oW := DIALOG(NIL, NIL, NIL, NIL, NIL)\nx"},
    });
    EXPECT_EQ(parseError("DEFINE MSDIALOG aDlg[2 TITLE 'x'"), "expected 29, got 5 (\"TITLE\") at t.prw:1:24");
    EXPECT_EQ(parseError("DEFINE MSDIALOG ::5"), "expected name, got 2 (\"5\") at t.prw:1:19");
}

TEST(Define, ClauseWordsOnLaterLinesAndTheirEnds) {
    expectBodies({
        // NEXT is a clause for a wizard or a panel only.
        {"DEFINE WIZARD oW TITLE 'a'\nNEXT {|| .T.}", "oW := WIZARD(NIL, NIL, NIL, NIL, \"a\")"},
        {"DEFINE PANEL oP\nNEXT {|| .T.}", "oP := PANEL(NIL, NIL, NIL, NIL, NIL)"},
        {"DEFINE DIALOG oW TITLE 'a'\nFor i := 1 To 2\nNext", "oW := DIALOG(NIL, NIL, NIL, NIL, \"a\")\nfor i := 1 to 2 {}"},
        // 3 followed by anything but D ends the command at the number.
        {"DEFINE DIALOG oW 3D TITLE 'a' 3 x", "oW := DIALOG(NIL, NIL, NIL, NIL, \"a\")\n3\nx"},
        // ON INIT is no clause.
        {"DEFINE DIALOG oW ON INIT x", "oW := DIALOG(NIL, NIL, NIL, NIL, NIL)\nON\nINIT\nx"},
    });
}

TEST(Define, ClauseWordSet) {
    for (std::string_view w : {"TITLE", "from", "Of", "HEADERCLICK", "NEXT", "ITEM", "nofirstpanel", "UNDERLINE"}) {
        Token t;
        t.type = TokenType::IDENT;
        t.value = std::string(w);
        EXPECT_TRUE(Parser::isDefineClauseWord(t)) << w;
    }
    for (std::string_view w : {"SAY", "oDlg", "TITLES", ""}) {
        Token t;
        t.type = TokenType::IDENT;
        t.value = std::string(w);
        EXPECT_FALSE(Parser::isDefineClauseWord(t)) << w;
    }
    Token s;
    s.type = TokenType::STRING;
    s.value = "TITLE";
    EXPECT_FALSE(Parser::isDefineClauseWord(s));
}

// ---- ADD, MENU, MENUITEM, PANELONLINE, PUBLISH MODEL ----

TEST(UiCommands, AddWidgetPassesValuesWithoutWords) {
    expectBodies({
        {"ADD COLUMN oCol DATA b TITLE t SIZE 30 ALIGN LEFT OF oBrw", "ADD_COLUMN(oCol, b, t, 30, LEFT, oBrw)"},
        {"ADD COLUMN oCol SIZE 10, 2 PIXELS ON ACTIVATE Foo()", "ADD_COLUMN(oCol, 10, 2, Foo())"},
        {"ADD FOLDER oF", "ADD_FOLDER(oF)"},
        {"add legend oL color 'RED' title 'x'", "ADD_LEGEND(oL, \"RED\", \"x\")"},
        {"ADD MARKCOLUMN oM DATA b\nTITLE 'a'\nx := 1", "ADD_MARKCOLUMN(oM, b, \"a\")\nx := 1"},
    });
    EXPECT_EQ(parseError("ADD COLUMN\n"), "expected name, got 0 (\"\") at t.prw:2:1");
}

TEST(UiCommands, AddOptionBuildsTheEntry) {
    expectBodies({
        {"ADD OPTION aOpts TITLE t ACTION a OPERATION 3 ACCESS 0", "AADD(aOpts, {t, a, 0, 3, 0})"},
        {"ADD OPTION aOpts TITLE t ACTION a OPERATION 4 ACCESS 0 DISABLE MENU ID i TOOLBAR x",
         "AADD(aOpts, {t, a, 0, 4, 0, i, x})"},
        // The toolbar value takes the sixth place when no ID is given.
        {"ADD OPTION aOpts TITLE t TOOLBAR x", "AADD(aOpts, {t, NIL, 0, NIL, NIL, x})"},
        {"ADD OPTION aOpts TITLE t1 TITLE t2", "AADD(aOpts, {t2, NIL, 0, NIL, NIL})"},
    });
    EXPECT_EQ(parseError("ADD OPTION ::aMenu TITLE t"), "expected 4, got 36 (\"::\") at t.prw:1:12");
}

TEST(UiCommands, MenuBlocksAndItems) {
    expectBodies({
        {"MENU oMenu POPUP\nMENUITEM 'a' ACTION Foo()\nENDMENU\nx := 1", "MENU_BLOCK()\nx := 1"},
        {"menu oMenu\nMenuItem 'a'\nACTION Foo(), Bar() CHECKED DISABLED RESOURCE 'r'\nEndMenu", "MENU_BLOCK()"},
        {"MENUITEM 'a'\nACTION Foo(), Bar() CHECKED DISABLED RESOURCE 'r'\nx := 1", "MENU_ITEM()\nx := 1"},
    });
    // Without ENDMENU the block ends at the next routine, which stays a routine.
    EXPECT_EQ(dumpProgram("MENU oMenu\nMENUITEM 'a'\nFunction f()\nx := 1\n"),
              "function f() { x := 1 }\nMENU_BLOCK()\n");
    // The statements inside must parse.
    EXPECT_EQ(parseError("MENU\nx := (\nENDMENU\n"), "expected 27, got 0 (\"\") at t.prw:4:1");
}

TEST(UiCommands, PanelOnlineSkipsToAStopWordOnALaterLine) {
    expectBodies({
        {"PANELONLINE oPanel If x For y\nx := 1\nIf a\nEndIf", "PANELONLINE()\nif a {}"},
        {"PANELONLINE\na b c", "PANELONLINE()"},
    });
    EXPECT_EQ(dumpProgram("PANELONLINE x y\nStatic Function f()\n"), "static function f() {}\nPANELONLINE()\n");
}

TEST(UiCommands, PublishModel) {
    expectBodies({
        {"PUBLISH MODEL REST NAME Orders SOURCE OrdersModel", "PUBLISH_MODEL(\"Orders\", \"OrdersModel\", NIL)"},
        {"PUBLISH MODEL NAME Orders SOURCE OrdersModel", "PUBLISH_MODEL(\"Orders\", \"OrdersModel\", NIL)"},
        {"PUBLISH MODEL NAME a RESOURCE OBJECT oRes NAME b", "PUBLISH_MODEL(\"b\", NIL, \"oRes\")"},
    });
    EXPECT_EQ(parseError("PUBLISH MODEL NAME 'Orders'"), "expected 4, got 3 (\"Orders\") at t.prw:1:20");
}

// ---- xBase data commands ----

TEST(DataCommands, OperandThenClausesInSourceOrder) {
    expectBodies({
        {"APPEND FROM cArq FIELDS A1_COD, A1_NOME FOR lOk", "APPEND_FROM(cArq, \"FIELDS\", A1_COD, A1_NOME, \"FOR\", lOk)"},
        {"APPEND FROM cArq VIA cDrv REST", "APPEND_FROM(cArq, \"VIA\", cDrv, \"REST\")"},
        {"append from cArq while lGo next 5", "APPEND_FROM(cArq, \"WHILE\", lGo, \"NEXT\", 5)"},
        {"COPY TO cArq SDF", "COPY_TO(cArq, \"SDF\")"},
        {"COPY TO cArq DELIMITED WITH cSep", "COPY_TO(cArq, \"DELIMITED\", \"WITH\", cSep)"},
        {"COPY TO cArq DELIMITED", "COPY_TO(cArq, \"DELIMITED\")"},
        {"COPY TO cArq REST FIELDS a, b VIA 'x' NEXT 3 FOR lOk",
         "COPY_TO(cArq, \"REST\", \"FIELDS\", a, b, \"VIA\", \"x\", \"NEXT\", 3, \"FOR\", lOk)"},
        {"INDEX ON A1_COD TAG cTag TO cArq UNIQUE", "INDEX_ON(A1_COD, \"TAG\", cTag, \"TO\", cArq, \"UNIQUE\")"},
        {"index on a1_cod descending additive for x > 1", "INDEX_ON(a1_cod, \"DESCENDING\", \"ADDITIVE\", \"FOR\", (x > 1))"},
        {"DELETE FILE cArq", "DELETE_FILE(cArq)"},
        {"DELETE ALL", "DELETE_RECORD()"},
        {"DELETE REST", "DELETE_RECORD()"},
        {"DELETE FOR lDel NEXT 10", "DELETE_RECORD(\"FOR\", lDel, \"NEXT\", 10)"},
        {"DELETE RECORD 5", "DELETE_RECORD(\"RECORD\", 5)"},
        {"LOCATE REST FOR lAchou", "LOCATE_RECORD(\"FOR\", lAchou)"},
        {"LOCATE FOR a WHILE b", "LOCATE_RECORD(\"FOR\", a, \"WHILE\", b)"},
    });
}

TEST(DataCommands, EndAtTheFirstWordThatIsNoClause) {
    expectBodies({
        {"DELETE\nx := 1", "DELETE_RECORD()\nx := 1"},
        {"DELETE cAlias", "DELETE_RECORD()\ncAlias"},
        {"LOCATE FOR a\nx := 1", "LOCATE_RECORD(\"FOR\", a)\nx := 1"},
        // A WHILE or FOR that opens the next line is a loop, not a clause.
        {"DELETE\nWhile lGo\nEndDo", "DELETE_RECORD()\nwhile lGo {}"},
        {"LOCATE FOR a\nWHILE b\nENDDO", "LOCATE_RECORD(\"FOR\", a)\nwhile b {}"},
        {"DELETE FOR a ;\n WHILE b", "DELETE_RECORD(\"FOR\", a, \"WHILE\", b)"},
        // A clause word on a later line still belongs to the command.
        {"INDEX ON A1_COD\nTAG 'x'\nUNIQUE", "INDEX_ON(A1_COD, \"TAG\", \"x\", \"UNIQUE\")"},
        // FOR and WHILE must be keywords of the lexer, which they always are.
        {"delete for lDel", "DELETE_RECORD(\"FOR\", lDel)"},
    });
    EXPECT_EQ(parseError("DELETE FOR\n"), "unexpected token 0 (\"\") at t.prw:2:1");
}

// ---- SET, PARAMTYPE, PREPARE ENVIRONMENT ----

// NOTE: DATE and CENTURY reach SETDATE and SETCENT; every other option
// reaches SET with its name first.
TEST(SetCommand, LowersToTheSetBuiltIns) {
    expectBodies({
        {"SET DELETED ON", "SET(\"DELETED\", .T.)"},
        {"set exclusive off", "SET(\"EXCLUSIVE\", .F.)"},
        {"SET CENTURY ON", "SETCENT(.T.)"},
        {"Set Century Off", "SETCENT(.F.)"},
        {"SET DATE BRITISH", "SETDATE(\"BRITISH\")"},
        {"set date british\nx := 1", "SETDATE(\"BRITISH\")\nx := 1"},
        {"SET DATE FORMAT cFmt", "SETDATE(cFmt)"},
        {"SET DATE FORMAT TO 'dd/mm/yyyy'", "SETDATE(\"dd/mm/yyyy\")"},
        {"SET DATE TO cFmt", "SETDATE(cFmt)"},
        {"SET FILTER TO cFiltro", "SET(\"FILTER\", cFiltro)"},
        {"SET ORDER TO 2", "SET(\"ORDER\", 2)"},
        {"SET ORDER TO 1, 2", "SET(\"ORDER\", 1, 2)"},
        {"SET KEY 115 TO MinhaFunc", "SET(\"KEY\", 115, MinhaFunc)"},
        {"set key 10 to", "SET(\"KEY\", 10)"},
        {"SET MESSAGE OF oDlg TO cMsg", "SET(\"MESSAGE\", oDlg, cMsg)"},
        {"SET DELETED ON NOINSET", "SET(\"DELETED\", .T.)"},
        {"SET FONT OFF FONT oFont NOINSET", "SET(\"FONT\", .F.)"},
    });
}

TEST(SetCommand, ValuesAfterToOnlyWhenTheyPlainlyStartOne) {
    expectBodies({
        {"SET FILTER TO\nx := 1", "SET(\"FILTER\")\nx := 1"},
        {"SET FILTER TO cExpr + cMais", "SET(\"FILTER\", (cExpr + cMais))"},
        {"SET FILTER TO (a)", "SET(\"FILTER\", a)"},
        {"SET FILTER TO {1}", "SET(\"FILTER\", {1})"},
        {"SET FILTER TO nX := 1", "SET(\"FILTER\")\nnX := 1"},
        {"SET FILTER TO nX += 1", "SET(\"FILTER\")\nnX := (nX + 1)"},
        {"SET FILTER TO .T.", "SET(\"FILTER\")\n.T."},
        {"SET FILTER TO SET", "SET(\"FILTER\")\nSET"},
        // Not a SET command: no TO, ON, OFF or OF after the option.
        {"SET EXACT", "SET\nEXACT"},
    });
}

TEST(ParamType, PassesOnlyWhatIsWritten) {
    expectBodies({
        {"PARAMTYPE 0 VAR cNome AS CHARACTER OPTIONAL DEFAULT cPadrao", "PARAM_TYPE(0, \"cNome\", \"CHARACTER\", cPadrao)"},
        {"PARAMTYPE 1 VAR nValor AS numeric", "PARAM_TYPE(1, \"nValor\", \"numeric\")"},
        {"PARAMTYPE VAR cNome AS CHARACTER", "PARAM_TYPE(\"cNome\", \"CHARACTER\")"},
        // The name may stand without VAR.
        {"PARAMTYPE x AS numeric OPTIONAL DEFAULT 0", "PARAM_TYPE(\"x\", \"numeric\", 0)"},
        {"PARAMTYPE 1 nValor AS numeric", "PARAM_TYPE(1, \"nValor\", \"numeric\")"},
        {"PARAMTYPE\nx := 1", "PARAM_TYPE()\nx := 1"},
        {"PARAMTYPE 0 VAR cNome AS 5", "PARAM_TYPE(0, \"cNome\", \"\")\n5"},
        // OPTIONAL and DEFAULT only on PARAMTYPE's line.
        {"PARAMTYPE 0 VAR cNome AS CHARACTER\nDEFAULT cX := 1", "PARAM_TYPE(0, \"cNome\", \"CHARACTER\")\ncX := 1"},
    });
    EXPECT_EQ(parseError("PARAMTYPE 0 VAR 5"), "expected name, got 2 (\"5\") at t.prw:1:17");
}

TEST(PrepareEnvironment, ClauseWordsThenValues) {
    expectBodies({
        {"PREPARE ENVIRONMENT EMPRESA cEmp FILIAL cFil TABLES cT1, cT2 MODULO cMod",
         "PREPARE_ENVIRONMENT(\"EMPRESA\", cEmp, \"FILIAL\", cFil, \"TABLES\", cT1, cT2, \"MODULO\", cMod)"},
        {"prepare environment empresa '99' filial '01'\nx := 1", "PREPARE_ENVIRONMENT(\"EMPRESA\", \"99\", \"FILIAL\", \"01\")\nx := 1"},
        // The usual header's credentials, on the command's line.
        {"PREPARE ENVIRONMENT EMPRESA '99' FILIAL '01' USER 'admin' PASSWORD cPass MODULO 'FAT'",
         "PREPARE_ENVIRONMENT(\"EMPRESA\", \"99\", \"FILIAL\", \"01\", \"USER\", \"admin\", \"PASSWORD\", cPass, "
         "\"MODULO\", \"FAT\")"},
    });
}

// ---- positions ----

TEST(CommandPositions, CallsAndLiteralsCarryTheirTokens) {
    struct PosCase {
        std::string_view source;
        size_t arg;  // argument of the first statement's call
        std::string_view call;
        std::string_view literal;
    };
    for (const PosCase& c : std::initializer_list<PosCase>{
             // The GET name at '@', a clause literal at its word.
             {"  @ 1, 2 GET cX VALID lOk", 2, "t.prw:1:3", "t.prw:1:3"},
             {"  @ 1, 2 GET cX VALID lOk", 4, "t.prw:1:3", "t.prw:1:17"},
             // The dialog call at DIALOG.
             {"@ 1, 2 TO 3, 4 DIALOG oD", 0, "t.prw:1:16", "t.prw:1:3"},
             // SET's option name at the option, ON's logical at SET.
             {" SET DELETED ON", 0, "t.prw:1:2", "t.prw:1:6"},
             {" SET DELETED ON", 1, "t.prw:1:2", "t.prw:1:2"},
             // COPY TO's flag literals at the command, other clause literals at their word.
             {"COPY TO c SDF FOR x", 1, "t.prw:1:1", "t.prw:1:1"},
             {"COPY TO c SDF FOR x", 2, "t.prw:1:1", "t.prw:1:15"},
             {"x := 1; INDEX ON k TAG t", 1, "t.prw:1:9", "t.prw:1:20"},
             // DEFINE's missing values at the command.
             {" DEFINE DIALOG oD", 4, "t.prw:1:2", "t.prw:1:2"},
         }) {
        auto p = parse(c.source);
        ASSERT_TRUE(p.program) << p.error;
        const ast::Statement* s = p.program->body.back();
        const ast::CallExpr* call = nullptr;
        if (auto* e = ast::as<ast::ExprStmt>(s)) call = ast::as<ast::CallExpr>(e->expr);
        if (auto* a = ast::as<ast::AssignStmt>(s)) call = ast::as<ast::CallExpr>(a->value);
        ASSERT_NE(call, nullptr) << c.source;
        ASSERT_LT(c.arg, call->args.size()) << c.source;
        EXPECT_EQ(call->loc.string(), c.call) << c.source;
        EXPECT_EQ(call->args[c.arg]->loc.string(), c.literal) << c.source << " arg " << c.arg;
    }
    // The statement carries the command's first token too.
    auto p = parse("x := 1\n  ACTIVATE DIALOG oD ON INIT f()\n");
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_EQ(p.program->body[1]->loc.string(), "t.prw:2:3");
}

}  // namespace
}  // namespace morlac::parser
