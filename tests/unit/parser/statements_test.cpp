// Statements: the dispatcher, assignments and expression statements,
// declarations, conditionals and loops, sequence/try/transparent blocks,
// DEFAULT, and the commands the dispatcher lowers.
#include <gtest/gtest.h>

#include <string>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpBody;
using testing::parse;
using testing::parseError;

// One row of a table test: source is the text to parse, dump the expected text of the resulting
// statements, one per line. Both are views and own nothing, so rows should be built from string
// literals, as they are throughout.
struct Case {
    std::string_view source;
    std::string_view dump;
};

// Uses EXPECT rather than ASSERT, so a failing row does not hide the rows after it. The source is
// streamed into the message because the rows share one assertion line and could not be told apart
// otherwise.
void expectBodies(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(dumpBody(c.source), c.dump) << c.source;
}

// Position of the n-th top-level statement.
std::string positionOf(std::string_view source, size_t n = 0) {
    // n counts from zero. A parse error or an index past the last statement comes back as text
    // instead of a position, so the caller's comparison fails with a readable reason and nothing
    // null or out of range is dereferenced.
    auto p = parse(source);
    if (!p.program) return "error: " + p.error;
    if (p.program->body.size() <= n) return "missing";
    return p.program->body[n]->loc.string();
}

// ---- dispatcher ----

TEST(Dispatcher, SemicolonsAndSelfShorthand) {
    // A leading ':' stands for '::'. In ":Refresh():Show()" the second ':' starts a new statement
    // on self; it does not call Show on the result of Refresh.
    expectBodies({
        {"nA := 1; nB := 2", "nA := 1\nnB := 2"},
        {"; nX := 1", "nX := 1"},
        {":Refresh()", "::Refresh()"},
        {":Refresh():Show()", "::Refresh()\n::Show()"},
        {"DO WHILE lGo\nENDDO", "while lGo {}"},
    });
    // Columns count from 1 and each statement keeps its own start: in "nA := 1; nB := 2" the ';'
    // is column 8 and nB begins at column 10, not at the start of the line.
    EXPECT_EQ(positionOf("nA := 1; nB := 2", 1), "t.prw:1:10");
    // Only ';' before a boundary: no statement, no error.
    auto p = parse("If x\n;;\nEndIf\n");
    // ASSERT is needed here, and wherever this pattern recurs, because the following line
    // dereferences p.program.
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_EQ(ast::dump(p.program->body[0]), "if x {}");
}

// The same '=' has two readings. The first one after an assignable target at statement start
// assigns; any later one compares, so "oObj:nVal = y = 3" stores the result of y == 3. A condition
// is not a statement start, which is why "If x = 1" compares. The dump keeps '=' for the
// assignment, distinct from ':='.
TEST(Dispatcher, XEqualsOneAtStatementStartAssigns) {
    expectBodies({
        {"x = 1", "x = 1"},
        {"a[1] = 2", "a[1] = 2"},
        {"oObj:nVal = y = 3", "oObj:nVal = (y == 3)"},
        {"::nTotal = 0", "::nTotal = 0"},
        {"SA1->A1_COD = cCod", "SA1->A1_COD = cCod"},
        {"x == 1", "(x == 1)"},
        // Not assignable: the statement is the comparison.
        {"Foo() = 1", "(Foo() == 1)"},
        {"If x = 1\nEndIf", "if (x == 1) {}"},
    });
}

// The line end decides whether a value belongs to the word. "Return nX := 5" returns the
// assignment, while "Return" followed by a line with nX := 1 gives two statements; reading across
// the line end would swallow the second.
TEST(Dispatcher, ReturnBreakAndThrowTakeValuesFromTheirOwnLine) {
    expectBodies({
        {"If a\nReturn\nnX := 1\nEndIf", "if a { return; nX := 1 }"},
        {"If a\nReturn nX := 5\nEndIf", "if a { return (nX := 5) }"},
        {"Break\nnX := 1", "break\nnX := 1"},
        {"Break oErr", "break oErr"},
        {"Throw oErr", "throw oErr"},
    });
    // THROW has no form without a value, unlike RETURN and BREAK. The error points at THROW itself
    // and not at the x on the next line, which is never taken as the value.
    EXPECT_EQ(parseError("Throw\nx := 1\n"), "expected expression after THROW at t.prw:1:1");
    EXPECT_EQ(parseError("Break 1 +\n"), "unexpected token 0 (\"\") at t.prw:2:1");
}

TEST(Dispatcher, CommandWordsUsedAsNamesAreCallsOrAssignments) {
    // What follows the word decides: '(' or an assignment operator makes it an ordinary name. Only
    // without those is it tried as a command. STORE to several names nests from the right, so b
    // receives 1 first and a then receives that result.
    expectBodies({
        {"Menu()", "Menu()"},
        {"Store := 1", "Store := 1"},
        {"Delete(x)", "Delete(x)"},
        {"Count := Count + 1", "Count := (Count + 1)"},
        {"Replace(x)", "Replace(x)"},
        {"Accept = 2", "Accept = 2"},
        // ... and the commands themselves.
        {"Delete", "DELETE_RECORD()"},
        {"Store 1 To a, b", "a := (b := 1)"},
    });
}

TEST(Dispatcher, ExitLoopAndTheDefaultRow) {
    // Words that match no command form are not an error. Each becomes an expression statement of
    // its own, so "Do Foo" yields the two names Do and Foo.
    expectBodies({
        {"While .T.\nExit\nLoop\nEndDo", "while .T. { exit; loop }"},
        {"Release All", "Release\nAll"},
        {"Do Foo", "Do\nFoo"},
    });
}

// ---- assignments and expression statements ----

TEST(Assignments, SimpleChainedAndCompound) {
    // Compound forms leave no operator of their own in the tree: "x += 1" becomes a ':=' whose
    // value is x + 1. The increments are expressions, hence the outer parentheses in their dump,
    // and prefix and postfix give the same tree.
    expectBodies({
        {"x := 1", "x := 1"},
        {"a := b := 0", "a := (b := 0)"},
        {"x += 1", "x := (x + 1)"},
        {"x -= 1", "x := (x - 1)"},
        {"x *= 2", "x := (x * 2)"},
        {"x /= 2", "x := (x / 2)"},
        {"x +:= 1", "x := (x + 1)"},
        {"a[i] += 1", "a[i] := (a[i] + 1)"},
        {"x++", "(x := (x + 1))"},
        {"++x", "(x := (x + 1))"},
        {"(a := 1)", "(a := 1)"},
        // compound assignments chain like :=, right to left
        {"x += y := 1", "x := (x + (y := 1))"},
        {"a += b += \"z\"", "a := (a + (b := (b + \"z\")))"},
        {"a -= b *= c /= 2", "a := (a - (b := (b * (c := (c / 2)))))"},
    });
    // The '^' is accepted as a binary operator, so the error falls on the '=' in column 4, where
    // its right operand should begin.
    EXPECT_EQ(parseError("x ^= 2\n"), "unexpected token 14 (\"=\") at t.prw:1:4");
    // %= is no compound form: the '%' starts the next statement.
    EXPECT_EQ(parseError("x %= 2\n"), "unexpected token 13 (\"%\") at t.prw:1:3");
}

// (cAlias)->(FIELD) := v assigns the field, as (cAlias)->FIELD := v does.
TEST(Assignments, AliasListOfOneNameIsAFieldTarget) {
    // The rewrite to a field target also applies on the right of another assignment: in "x :=
    // (cAlias)->(F) := 2" the inner part assigns the field first and x takes the result.
    expectBodies({
        {"(cAlias)->(A1_COD) := cCod", "(cAlias)->A1_COD := cCod"},
        {"SA1->(A1_COD) = cCod", "SA1->A1_COD = cCod"},
        {"(cAlias)->(nQtd) += 1", "(cAlias)->nQtd := ((cAlias)->nQtd + 1)"},
        {"x := (cAlias)->(F) := 2", "x := ((cAlias)->F := 2)"},
        // read, or more than a name: evaluated in the work area as before
        {"x := (cAlias)->(F)", "x := (cAlias)->(F)"},
        {"(cAlias)->(F + 1)", "(cAlias)->((F + 1))"},
    });
    auto p = parse("(cAlias)->(A1_COD) := 1\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* written = ast::as<ast::AssignStmt>(p.program->body[0]);
    ASSERT_NE(written, nullptr);
    auto* field = ast::as<ast::FieldAccess>(written->target);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->field, "A1_COD");
    // A parenthesised alias is kept as an expression in aliasExpr, and the plain alias name stays
    // empty. Code that reads only alias would miss the work area here.
    EXPECT_TRUE(field->alias.empty());
    ASSERT_NE(ast::as<ast::Ident>(field->aliasExpr), nullptr);
    EXPECT_EQ(ast::as<ast::Ident>(field->aliasExpr)->name, "cAlias");
    // The access is positioned at its arrow: "(cAlias)" fills columns 1 to 8, so '->' starts at
    // column 9.
    EXPECT_EQ(field->loc.string(), "t.prw:1:9");
}

TEST(Assignments, CompoundSharesTheTargetAndTakesItsPosition) {
    auto p = parse("  a[i] += 1\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* assign = ast::as<ast::AssignStmt>(p.program->body[0]);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->op, ":=");
    auto* sum = ast::as<ast::BinaryOp>(assign->value);
    ASSERT_NE(sum, nullptr);
    // Compares the nodes themselves, not their text: the target a[i] and the left operand of the
    // sum are one shared node. A pass that edits one in place therefore changes the other as well.
    EXPECT_EQ(sum->left, assign->target);
    // Two leading spaces put the target at column 3 and the operator at column 8, so this tells
    // the two apart. Assignment and sum both take the target's position.
    EXPECT_EQ(assign->loc.string(), "t.prw:1:3");
    EXPECT_EQ(sum->loc.string(), "t.prw:1:3");
}

TEST(Assignments, TrailingScreenClausesAreDropped) {
    // Clauses are dropped only on the statement's own line and only when recognised. NO counts
    // together with BORDER, but alone it becomes a statement; SIZE at the start of a new line is
    // an ordinary variable.
    expectBodies({
        {"oDlg:Activate() CENTERED", "oDlg:Activate()"},
        {"oBtn:Refresh() SIZE 10, 20 PIXEL OF oDlg", "oBtn:Refresh()"},
        {"Foo() NO BORDER", "Foo()"},
        {"Foo() NO", "Foo()\nNO"},
        {"Foo()\nSIZE := 1", "Foo()\nSIZE := 1"},
    });
}

// ---- declarations ----

TEST(Declarations, Forms) {
    // One name gives a plain declaration, several give a group, printed in brackets. [3, 4] and
    // [3][4] both flatten to ARRAY(3, 4), and an explicit initialiser replaces the dimensions. A
    // trailing comma continues onto the next line, but if no name follows, the list ends and the
    // rest is a new statement: "LOCAL x, 5" declares x and then evaluates 5. A macro name lowers
    // to a call that carries neither name nor value.
    expectBodies({
        {"LOCAL x", "local x"},
        {"Local X", "local X"},
        {"local a, b := 2, c", "[local a, local b := 2, local c]"},
        {"LOCAL aTab[3, 4]", "local aTab := ARRAY(3, 4)"},
        {"LOCAL aTab[3][4]", "local aTab := ARRAY(3, 4)"},
        {"LOCAL aTab[]", "local aTab := ARRAY()"},
        {"LOCAL aTab[3] := {}", "local aTab := {}"},
        {"LOCAL n AS Numeric := 0", "local n As Numeric := 0"},
        {"LOCAL n := 0 AS Numeric", "local n As Numeric := 0"},
        {"LOCAL n = 1", "local n := 1"},
        {"PRIVATE M->cVar", "private cVar"},
        {"private m->cVar", "private cVar"},
        {"PUBLIC Data", "public Data"},
        {"STATIC s := 1", "static s := 1"},
        {"LOCAL x,\ny := 2", "[local x, local y := 2]"},
        {"LOCAL x := 1 y := 2", "local x := 1\ny := 2"},
        {"LOCAL x, 5", "local x\n5"},
        {"LOCAL x AS 5", "local x\n5"},
        {"LOCAL &cName := 1", "DECLARE_MACRO_VAR()"},
    });
    EXPECT_EQ(positionOf("local a, b := 2", 0), "t.prw:1:1");
    auto p = parse("local a,  b := 2\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* group = ast::as<ast::VarDeclGroup>(p.program->body[0]);
    ASSERT_NE(group, nullptr);
    // Later names in a group have their own position: after "local a," and two spaces, b stands in
    // column 11. The group itself is placed at the keyword.
    EXPECT_EQ(group->decls[1]->loc.string(), "t.prw:1:11");
    EXPECT_EQ(parseError("LOCAL"), "expected name, got 0 (\"\") at t.prw:1:6");
    EXPECT_EQ(parseError("LOCAL a[1"), "expected 29, got 0 (\"\") at t.prw:1:10");
}

// ---- conditionals and loops ----

TEST(ControlFlow, If) {
    // A comma inside the parentheses after If selects the inline call, which needs no EndIf.
    // Commas nested in an index or in a call's arguments do not count, so "If (Left(cA, 1) == cB)"
    // stays a block. Redundant parentheses around a condition vanish, and an empty Else leaves no
    // trace in the dump.
    expectBodies({
        {"If a\nx := 1\nElseIf b\nx := 2\nElse\nx := 3\nEndIf", "if a { x := 1 } elseif b { x := 2 } else { x := 3 }"},
        {"If a\nElse\nEndIf", "if a {}"},
        {"If a\nEnd If", "if a {}"},
        {"If a\nEnd\nIf b\nEndIf", "if a {}\nif b {}"},
        {"If (lOk)\nx := 1\nEndIf", "if lOk { x := 1 }"},
        {"If (aList[1, 2])\nEndIf", "if aList[1][2] {}"},
        {"If (Left(cA, 1) == cB)\nEndIf", "if (Left(cA, 1) == cB) {}"},
        // IF ( ... , ... ) at statement start is the inline call.
        {"If (a, b, c)", "IIF(a, b, c)"},
        {"If ({1, 2}[1] > 0)", "IIF(({1, 2}[1] > 0))"},
    });
    auto p = parse("  If a\nElseIf b\nEndIf\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* stmt = ast::as<ast::IfStmt>(p.program->body[0]);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(stmt->elseIfs[0].loc.string(), "t.prw:1:3");
}

TEST(ControlFlow, For) {
    // Between counter and start value ':=', '=', '==' or nothing at all is accepted, and the tree
    // is the same. The name after Next is not compared with the counter, so "Next j" closes a loop
    // over i. It is taken only from Next's own line; on the following line it is a statement.
    expectBodies({
        {"For i := 1 To 10 Step 2\nx += i\nNext", "for i := 1 to 10 step 2 { x := (x + i) }"},
        {"For i 1 To 3\nNext", "for i := 1 to 3 {}"},
        {"For i == 1 To 3\nNext", "for i := 1 to 3 {}"},
        {"For i = 1 To 3\nNext I", "for i := 1 to 3 {}"},
        {"For i := 1 To 3\nNext j", "for i := 1 to 3 {}"},
        {"For i := 1 To 3\nNext i // done\nj", "for i := 1 to 3 {}\nj"},
        {"For i := 1 To 3\nNext\ni", "for i := 1 to 3 {}\ni"},
        {"For i := 1 To 3\nEndFor", "for i := 1 to 3 {}"},
        {"For i := 1 To 3\nEnd For", "for i := 1 to 3 {}"},
        {"For i := 1 To 3\nEndFor For", "for i := 1 to 3 {}"},
    });
    // There is no For Each form. As in "For i 1 To 3", the first word is read as the counter and
    // the next as its start value, so Each counts from x and the parser then finds In where TO
    // must be.
    EXPECT_EQ(parseError("For Each x In aList\nNext\n"), "expected TO in For at t.prw:1:1");
    // A method call is no counter: the name alone is, and the rest does not parse.
    EXPECT_EQ(parseError("For o:m() := 1 To 3\nNext\n"), "unexpected token 35 (\":\") at t.prw:1:6");
    EXPECT_EQ(parseError("For 1 To 3\nNext\n"), "expected 4, got 2 (\"1\") at t.prw:1:5");
}

TEST(ControlFlow, ForCountsAProperty) {
    expectBodies({
        {"For ::n := 1 To 3\nNext", "for ::n := 1 to 3 {}"},
        {"For Self:n := 1 To 3 Step 2\nNext", "for Self:n := 1 to 3 step 2 {}"},
        {"For oObj:nRow := 1 To nMax\nx := 1\nNext", "for oObj:nRow := 1 to nMax { x := 1 }"},
    });
    auto p = parse("For ::n := 1 To 3\nNext\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* loop = ast::as<ast::ForStmt>(p.program->body[0]);
    ASSERT_NE(loop, nullptr);
    // The counter is not always an identifier: '::n' arrives as a SelfRef. Code that handles loops
    // must look at the kind of target before asking for a name.
    ASSERT_NE(ast::as<ast::SelfRef>(loop->target), nullptr);
    EXPECT_EQ(ast::as<ast::SelfRef>(loop->target)->property, "n");
}

// NOTE: text after a closing word on its line is ignored, as in the xBase
// family; a ';' still starts the next statement.
TEST(ControlFlow, TextAfterAClosingWordIsIgnored) {
    // The ignored text may be anything, even a comparison such as "a == 1", which would otherwise
    // turn up as a statement after the block. Skipping ends at the line end, so y := 2 survives in
    // each row.
    expectBodies({
        {"If a\nx := 1\nEndIf a == 1\ny := 2", "if a { x := 1 }\ny := 2"},
        {"If a\nEnd If lOk\ny := 2", "if a {}\ny := 2"},
        {"If a\nEndIf ; y := 2", "if a {}\ny := 2"},
        {"While x\nEndDo While x\ny := 2", "while x {}\ny := 2"},
        {"For i := 1 To 3\nEndFor i\ny := 2", "for i := 1 to 3 {}\ny := 2"},
        {"Do Case\nCase a\nEndCase (a)\ny := 2", "docase { case a {} }\ny := 2"},
        {"Begin Sequence\nEnd Sequence x\ny := 2", "sequence {} recover {}\ny := 2"},
        {"Try\nEndTry x\ny := 2", "try {} catch {} finally {}\ny := 2"},
    });
}

TEST(ControlFlow, WhileAndDoCase) {
    // A Do at the end of the While line is noise, but a Do on the next line must still open Do
    // Case. Do Case may be closed by EndCase, End Case, End Do or a bare End.
    expectBodies({
        {"While x Do\nEndDo", "while x {}"},
        {"While x\nDo Case\nEndCase\nEndDo", "while x { docase { } }"},
        {"While x\nEnd Do", "while x {}"},
        {"While x\nEnd While", "while x {}"},
        {"Do Case\nCase a\nx := 1\nCase b\nOtherwise\nx := 3\nEndCase",
         "docase { case a { x := 1 } case b {} otherwise { x := 3 } }"},
        {"Do Case\nCase a\nEnd Case", "docase { case a {} }"},
        {"Do Case\nCase a\nEnd Do", "docase { case a {} }"},
        {"Do Case\nCase a\nEnd", "docase { case a {} }"},
    });
    auto p = parse("Do Case\n  Case a\n    x := 1\nEndCase\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* stmt = ast::as<ast::DoCaseStmt>(p.program->body[0]);
    ASSERT_NE(stmt, nullptr);
    // The positions here are not those of the keywords that open each part: the statement takes
    // the place of its first Case (2:3) and the branch that of its first body statement (3:5).
    EXPECT_EQ(stmt->loc.string(), "t.prw:2:3");
    EXPECT_EQ(stmt->cases[0].loc.string(), "t.prw:3:5");
}

TEST(ControlFlow, MissingClosingWordIsAnErrorAtTheEndOfTheRoutine) {
    // Two positions appear in the message: where the block was opened and the token at which
    // parsing gave up. A new Function ends the search, so an unclosed If in f cannot absorb g.
    EXPECT_EQ(parseError("Function f()\nIf a\nx := 1\nFunction g()\n"),
              "missing ENDIF to close IF opened at t.prw:2:1, got 5 (\"Function\") at t.prw:4:1");
    EXPECT_EQ(parseError("If a\n"), "missing ENDIF to close IF opened at t.prw:1:1, got 0 (\"\") at t.prw:2:1");
    EXPECT_EQ(parseError("For i := 1 To 2\n"),
              "missing NEXT to close FOR opened at t.prw:1:1, got 0 (\"\") at t.prw:2:1");
    // The opener is the While word, hence column 4; the optional Do in front of it is not counted.
    EXPECT_EQ(parseError("Do While x\n"),
              "missing ENDDO to close WHILE opened at t.prw:1:4, got 0 (\"\") at t.prw:2:1");
    // The OTHERWISE branch also stops at a new routine and reports it.
    EXPECT_EQ(parseError("Function f()\nDo Case\nOtherwise\nx := 1\nFunction g()\n"),
              "missing ENDCASE to close DO CASE opened at t.prw:2:1, got 5 (\"Function\") at t.prw:5:1");
    // Static is also a declaration word, but in front of Function it begins a routine and so must
    // stop the Recover body.
    EXPECT_EQ(parseError("Begin Sequence\nRecover\nx := 1\nStatic Function g()\n"),
              "missing END SEQUENCE to close BEGIN SEQUENCE opened at t.prw:1:1, got 5 (\"Static\") at t.prw:4:1");
    EXPECT_EQ(parseError("Try\nCatch e\n"), "missing ENDTRY to close TRY opened at t.prw:1:1, got 0 (\"\") at t.prw:3:1");
    EXPECT_EQ(parseError("Begin Transaction\n"),
              "missing END to close BEGIN TRANSACTION opened at t.prw:1:1, got 0 (\"\") at t.prw:2:1");
}

// Input nested too deeply has to end in an error message instead of exhausting the call stack. The
// 5000 levels are far above the limit of 1000; the 500 levels that must still parse show that one
// nested statement may not use up much more than two steps of that limit.
TEST(ControlFlow, StatementNestingIsBounded) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "If a\n";
    std::string err = parseError(deep);
    // rfind with start 0 tests for a prefix. The exact line and column where the limit is hit are
    // left open, since they depend on how many steps each level uses.
    EXPECT_EQ(err.rfind("maximum recursion depth exceeded (1000) at t.prw:", 0), 0u) << err;
    std::string fine;
    for (int i = 0; i < 500; ++i) fine += "While a\n";
    for (int i = 0; i < 500; ++i) fine += "EndDo\n";
    EXPECT_EQ(parseError(fine), "");
}

// ---- sequence, try, transparent blocks, DEFAULT ----

TEST(Blocks, SequenceAndTransparentBlocks) {
    // A transaction is lowered to a try block: the begin call comes first in the body, the catch
    // rolls back and throws the same error again, and the finally block ends the transaction on
    // both paths. The closers differ as well: after End, the word Sequence is consumed even from
    // the next line, whereas Transaction there becomes a statement.
    expectBodies({
        {"Begin Sequence\nx := 1\nEnd", "sequence { x := 1 } recover {}"},
        {"Begin Sequence\nRecover Using oErr\ny := 2\nEnd Sequence", "sequence {} recover using oErr { y := 2 }"},
        {"Begin Sequence\nEnd\nSequence", "sequence {} recover {}"},
        {"Begin Sequence\nRecover\nEnd", "sequence {} recover {}"},
        {"Begin Transaction\nx := 1\nEnd Transaction",
         "try { __BEGINTRANSACTION(); x := 1 } catch transaction error { __ROLLBACKTRANSACTION(); "
         "throw transaction error } finally { __ENDTRANSACTION() }"},
        {"Begin Transaction\nEnd\nTransaction",
         "try { __BEGINTRANSACTION() } catch transaction error { __ROLLBACKTRANSACTION(); "
         "throw transaction error } finally { __ENDTRANSACTION() }\nTransaction"},
        {"Begin WsMethod\nEnd WsMethod", "sequence {} recover {}"},
    });
}

TEST(Blocks, TryCatchFinally) {
    // Parts that were left out are dumped as empty blocks, so a bare Try still shows catch and
    // finally. In the nested row "End If" must close the inner If before "End Try" is seen,
    // although both begin with End.
    expectBodies({
        {"Try\na()\nCatch oErr\nb()\nFinally\nc()\nEndTry", "try { a() } catch oErr { b() } finally { c() }"},
        {"Try\nEndTry", "try {} catch {} finally {}"},
        // END TRY in two words, and END alone, close it like ENDTRY.
        {"Try\na()\nCatch oErr\nb()\nEnd Try\nc()", "try { a() } catch oErr { b() } finally {}\nc()"},
        {"Try\nFinally\nc()\nEnd\nd()", "try {} catch {} finally { c() }\nd()"},
        {"Try\nIf a\nEnd If\nEnd Try", "try { if a {} } catch {} finally {}"},
        // CATCH takes its variable only from its own line.
        {"Try\nCatch\noErr := 1\nEndTry", "try {} catch { oErr := 1 } finally {}"},
    });
}

TEST(Blocks, Default) {
    // A single target is a plain node and several form a group, printed with the default prefix.
    // Self:nTimeout is normalised to ::nTimeout, and the ':=' may be left out. The dump prints
    // indexes as empty brackets, so the aList row checks the depth of the target but not its index
    // values.
    expectBodies({
        {"DEFAULT nVal := 10", "nVal := 10"},
        {"DEFAULT a := 1, b := 2", "default a := 1, b := 2"},
        {"DEFAULT ::nTimeout := 30", "::nTimeout := 30"},
        {"DEFAULT Self:nTimeout := 30", "::nTimeout := 30"},
        {"DEFAULT SA1->A1_NOME := cName", "SA1->A1_NOME := cName"},
        {"DEFAULT aList[1][2] := 0", "aList[][] := 0"},
        {"DEFAULT x 5", "x := 5"},
    });
    auto p = parse("DEFAULT a := 1,  b := 2\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* group = ast::as<ast::DefaultGroup>(p.program->body[0]);
    ASSERT_NE(group, nullptr);
    // The first entry takes the position of the DEFAULT word, later ones that of their own name: b
    // stands in column 18.
    EXPECT_EQ(group->defaults[0]->loc.string(), "t.prw:1:1");
    EXPECT_EQ(group->defaults[1]->loc.string(), "t.prw:1:18");
    // Data is accepted as a name by PUBLIC but not as a target here.
    EXPECT_EQ(parseError("DEFAULT Data := 1"), "expected 4, got 5 (\"Data\") at t.prw:1:9");
}

// ---- commands ----

TEST(Commands, LoweredByTheDispatcher) {
    // Commands become calls, and variables to be filled are passed by reference with '@'. REPLACE
    // of one field without a scope is a simple field assignment; several fields or a scope need
    // the call with a code block. The optional table name of COPY TO MEMORY must be on the same
    // line. "SET EXACT" lacks ON, OFF or TO and so falls back to two names. For DELETE the word
    // ALL adds no argument, and the items inside a MENU block do not reach the tree.
    expectBodies({
        {"SET BROWSE oBrw ARRAY aData", "SET_BROWSE(oBrw, aData)"},
        {"SET DELETED ON", "SET(\"DELETED\", .T.)"},
        {"set filter to cExpr", "SET(\"FILTER\", cExpr)"},
        {"set key 10 to MyProc", "SET(\"KEY\", 10, MyProc)"},
        {"SET EXACT", "SET\nEXACT"},
        {"COPY cAlias TO MEMORY mTab BLANK", "COPY_TO_MEMORY(\"mTab\")"},
        {"COPY cAlias TO MEMORY\nmTab", "COPY_TO_MEMORY()\nmTab"},
        {"COPY FILE cFrom TO cTo", "COPY_FILE(cFrom, cTo)"},
        {"REPLACE A1_NOME WITH cNome, A1_END WITH cEnd ALL",
         "REPLACE_FIELDS({|| (FIELD->A1_NOME := cNome), (FIELD->A1_END := cEnd)}, NIL, NIL, NIL, NIL, .F., .T., NIL)"},
        {"REPLACE A1_NOME WITH cNome\nFor i := 1 To 2\nNext", "FIELD->A1_NOME := cNome\nfor i := 1 to 2 {}"},
        {"sum nValor to nTotal", "SUM_RECORDS({{|| nValor}}, NIL, NIL, @nTotal)"},
        {"count to n", "COUNT_RECORDS(NIL, NIL, @n)"},
        {"RELEASE OBJECT oA, oB", "RELEASE_VARS(@oA, @oB)"},
        {"CLOSE RPCCONN oConn x y\nz", "RESET_ENVIRONMENT()\nz"},
        {"ACCEPT 'Name: ' TO cName", "cName := CONIN(\"Name: \")"},
        {"ACCEPT TO cName", "cName := CONIN()"},
        {"END REPORT QUERY cAlias PARAM 1, 2", "NIL"},
        {"DELETE FILE cFile", "DELETE_FILE(cFile)"},
        {"DELETE FOR lDel WHILE lGo ALL", "DELETE_RECORD(\"FOR\", lDel, \"WHILE\", lGo)"},
        {"LOCATE FOR x == 1", "LOCATE_RECORD(\"FOR\", (x == 1))"},
        {"ADD OPTION aRot TITLE 'Ver' ACTION 'V' OPERATION 2 ACCESS 0",
         "AADD(aRot, {\"Ver\", \"V\", 0, 2, 0})"},
        {"MENU oMenu POPUP\nMENUITEM 'a' ACTION Foo()\nENDMENU", "MENU_BLOCK()"},
    });
}

TEST(Commands, ScreenCommandsEndWithTheirClauses) {
    // Clauses are flattened into a keyword string followed by its values, and PIXEL is dropped.
    // GET passes its variable twice, as a name and as a value. VALID is wrapped in a code block so
    // that it can be evaluated later rather than while the arguments are built. A ';' at the line
    // end continues the command; without one, the next line is a new statement.
    expectBodies({
        {"@ 10, 20 SAY 'x' SIZE 50, 10 OF oDlg PIXEL\nx := 1",
         "AT_SAY(10, 20, \"x\", \"SIZE\", 50, 10, \"OF\", oDlg)\nx := 1"},
        {"@ 10, 20 GET cVar PICTURE '@!' ;\n  VALID !Empty(cVar) SIZE 50, 10\nx := 1",
         "AT_GET(10, 20, \"cVar\", cVar, \"PICTURE\", \"@!\", \"VALID\", {|| (.Not.Empty(cVar))}, \"SIZE\", 50, 10)\n"
         "x := 1"},
        {"DEFINE MSDIALOG oDlg TITLE 'x' FROM 0, 0 TO 100, 200 PIXEL\nx := 1",
         "oDlg := MSDIALOG(0, 0, 100, 200, \"x\")\nx := 1"},
        {"ACTIVATE MSDIALOG oDlg CENTERED\nx := 1", "ACTIVATE_MSDIALOG(oDlg)\nx := 1"},
        {"APPEND FROM cFile VIA 'DBFCDX'", "APPEND_FROM(cFile, \"VIA\", \"DBFCDX\")"},
        {"INDEX ON A1_COD TO cInd", "INDEX_ON(A1_COD, \"TO\", cInd)"},
    });
    // The "+ 1" is absorbed into the second coordinate, so the verb is missed only at the end of
    // the input.
    EXPECT_EQ(parseError("@ 10, 20 + 1\n"), "expected @ command verb (SAY/GET/BUTTON/...), got \"\" at t.prw:2:1");
}

TEST(Commands, AtClauseWordsAndCommaValues) {
    // Matching ignores case and covers whole words: SIZE and pixel qualify, SIZEX does not. SAY
    // and GET are command verbs, not clauses, even though VTGET is in the list.
    for (std::string_view w : {"SIZE", "pixel", "Of", "VTGET", "centered", "F3"}) {
        Token t;
        t.type = TokenType::IDENT;
        t.value = std::string(w);
        EXPECT_TRUE(Parser::isAtClauseWord(t)) << w;
    }
    for (std::string_view w : {"SAY", "GET", "SIZEX", ""}) {
        Token t;
        t.type = TokenType::IDENT;
        t.value = std::string(w);
        EXPECT_FALSE(Parser::isAtClauseWord(t)) << w;
    }
    // The token type matters as well as its text. A string literal that happens to read SIZE is a
    // value and must not end the clause before it.
    Token str;
    str.type = TokenType::STRING;
    str.value = "SIZE";
    EXPECT_FALSE(Parser::isAtClauseWord(str));

    Parser p(testing::tokensOf("a, b := 1, c SIZE"), "t.prw");
    auto values = p.parseCommaValues();
    ASSERT_TRUE(values.ok()) << values.error().message();
    // "b := 1" is one value, an assignment expression, so the list has three entries and ends
    // before SIZE without needing a comma.
    EXPECT_EQ(values.value().size(), 3u);
    // A comma followed by a clause word is consumed and ends the list.
    Parser q(testing::tokensOf("a, SIZE 1"), "t.prw");
    auto one = q.parseCommaValues();
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value().size(), 1u);
    // The clause word is left unread, so the caller can go on to parse SIZE and its own values.
    EXPECT_EQ(q.current().value, "SIZE");
}

}  // namespace
}  // namespace morlac::parser
