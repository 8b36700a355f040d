// Commands the statement dispatcher lowers itself: REPLACE and STORE become
// assignments, the aggregate, mail, tree, XML, scope and object commands
// calls that carry their clauses; and the inline IF call.
#include <gtest/gtest.h>

#include <string>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpBody;
using testing::parse;
using testing::parseError;

struct Case {
    std::string_view source;
    std::string_view dump;
};

void expectBodies(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(dumpBody(c.source), c.dump) << c.source;
}

TEST(LoweredCommands, ReplaceAssignsFields) {
    expectBodies({
        {"REPLACE A1_NOME WITH cNome", "FIELD->A1_NOME := cNome"},
        // Several pairs stay one statement and assign in order.
        {"REPLACE A1_NOME WITH cNome, A1_END WITH Upper(cEnd)",
         "(seq (FIELD->A1_NOME := cNome), (FIELD->A1_END := Upper(cEnd)))"},
        // IN and ALIAS name the work area: a bare name or a string is the
        // alias, a parenthesised expression computes it.
        {"REPLACE A1_NOME WITH 'x' IN SA1", "SA1->A1_NOME := \"x\""},
        {"replace a1_nome with 'x' alias 'SA1'", "SA1->a1_nome := \"x\""},
        {"REPLACE A1_NOME WITH 'x' IN (cAlias)", "(cAlias)->A1_NOME := \"x\""},
        // A target with its own alias keeps it; &name names the field at run
        // time; anything else is assigned as written.
        {"REPLACE SB1->B1_COD WITH 'x' IN SA1", "SB1->B1_COD := \"x\""},
        {"REPLACE &cCampo WITH 1", "FIELD->&(cCampo) := 1"},
        {"REPLACE aRow[2] WITH 1", "aRow[2] := 1"},
        // Scope clauses only on the command's line: FOR on the next line is a loop.
        {"REPLACE A1_NOME WITH 1\nFor i := 1 To 2\nNext", "FIELD->A1_NOME := 1\nfor i := 1 to 2 {}"},
        // Not a command: WITH as the twelfth token, or on the next line.
        {"REPLACE a b c d e f g h i j k WITH 1", "REPLACE\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nWITH\n1"},
        {"REPLACE x\nWITH 1", "REPLACE\nx\nWITH\n1"},
        // A first target without WITH leaves nothing to assign.
        {"REPLACE a b WITH 1", "NIL\nb\nWITH\n1"},
    });
}

TEST(LoweredCommands, ReplaceWithScopeIsACall) {
    expectBodies({
        {"REPLACE A1_NOME WITH cNome, A1_END WITH cEnd ALL",
         "REPLACE_FIELDS({|| (FIELD->A1_NOME := cNome), (FIELD->A1_END := cEnd)}, NIL, NIL, NIL, NIL, .F., .T., NIL)"},
        {"REPLACE B1_PRECO WITH B1_PRECO * 1.1 FOR B1_TIPO == 'PA' WHILE !Eof() IN SB1",
         "REPLACE_FIELDS({|| (SB1->B1_PRECO := (B1_PRECO * 1.1))}, {|| (B1_TIPO == \"PA\")}, {|| (.Not.Eof())}, "
         "NIL, NIL, .F., .F., \"SB1\")"},
        {"REPLACE X WITH 1 NEXT 5 REST", "REPLACE_FIELDS({|| (FIELD->X := 1)}, NIL, NIL, 5, NIL, .T., .F., NIL)"},
        {"REPLACE X WITH 1 RECORD nRec IN (cA)",
         "REPLACE_FIELDS({|| ((cA)->X := 1)}, NIL, NIL, NIL, nRec, .F., .F., cA)"},
    });
}

TEST(LoweredCommands, StoreAssignsEveryTarget) {
    expectBodies({
        {"STORE 0 TO nA", "nA := 0"},
        // The value is computed once and passed down the chain.
        {"Store Date() To dA, aB[1], ::dC", "dA := (aB[1] := (::dC := Date()))"},
        {"STORE f()", "f()"},
    });
    EXPECT_EQ(parseError("STORE 1 TO"), "unexpected token 0 (\"\") at t.prw:1:11");
}

TEST(LoweredCommands, AggregatesCarryBlocksAndTargets) {
    expectBodies({
        {"COUNT TO nTot FOR A1_EST == 'SP'", "COUNT_RECORDS({|| (A1_EST == \"SP\")}, NIL, @nTot)"},
        {"Sum C6_VALOR, C6_QTDVEN To nVal, nQtd While C6_NUM == cNum For C6_TES > '500'",
         "SUM_RECORDS({{|| C6_VALOR}, {|| C6_QTDVEN}}, {|| (C6_TES > \"500\")}, {|| (C6_NUM == cNum)}, @nVal, @nQtd)"},
        {"average nVal to nMed", "AVERAGE_RECORDS({{|| nVal}}, NIL, NIL, @nMed)"},
        {"COUNT FOR lOk", "COUNT_RECORDS({|| lOk}, NIL)"},
        // Clauses come from the command's line only: the WHILE on the next
        // line stays a loop; a ';' continuation joins the lines.
        {"COUNT TO nTot\nWHILE !Eof()\nDbSkip()\nENDDO",
         "COUNT_RECORDS(NIL, NIL, @nTot)\nwhile (.Not.Eof()) { DbSkip() }"},
        {"SUM nVal TO nTot ;\n  FOR lOk", "SUM_RECORDS({{|| nVal}}, {|| lOk}, NIL, @nTot)"},
        // Not the command: COUNT followed by anything but TO, FOR or WHILE.
        {"count := count + 1", "count := (count + 1)"},
    });
}

TEST(LoweredCommands, MailTreeXmlScopeAndObjects) {
    expectBodies({
        {"SEND MAIL FROM cFrom TO cTo, cOther SUBJECT 'Hi' BODY cBody ATTACHMENT cFile RESULT lOk "
         "SERVER cSrv ACCOUNT cAcc PASSWORD cPwd CC cCc BCC cBcc",
         "SEND_MAIL(cFrom, {cTo, cOther}, cCc, cBcc, \"Hi\", cBody, cFile, @lOk, cSrv, cAcc, cPwd)"},
        // Clauses come from the command's line only.
        {"SEND MAIL TO cTo\nBody := 'x'",
         "SEND_MAIL(NIL, cTo, NIL, NIL, NIL, NIL, NIL, NIL, NIL, NIL, NIL)\nBody := \"x\""},
        {"SEND MAIL TO cTo ;\n SUBJECT 's' TO cLast",
         "SEND_MAIL(NIL, cLast, NIL, NIL, \"s\", NIL, NIL, NIL, NIL, NIL, NIL)"},
        {"GET MAIL ERROR cErr", "GET_MAIL_ERROR(@cErr)"},
        {"RELEASE OBJECT oA, oB", "RELEASE_VARS(@oA, @oB)"},
        {"Release Objects oDlg", "RELEASE_VARS(@oDlg)"},
        {"DELETENODE cId ON oTree", "DELETE_NODE(cId, oTree)"},
        {"DELETENODE cId", "DELETE_NODE(cId, NIL)"},
        {"ADDNODE cText NODE cId ON oTree", "ADD_NODE(cText, cId, oTree)"},
        {"ADDNODE cText", "ADD_NODE(cText, NIL, NIL)"},
        {"DBADDTREE oTree PROMPT cText RESOURCE 'FOLDER5', 'FOLDER6' CARGO cId OPENED",
         "DB_ADD_TREE(oTree, cText, {\"FOLDER5\", \"FOLDER6\"}, cId, .T.)"},
        {"DBADDTREE oTree", "DB_ADD_TREE(oTree, NIL, NIL, NIL, .F.)"},
        // The SETASARRAY paths travel as their source text.
        {"CREATE oXml XMLFILE cFile SETASARRAY _oXml:_Nfe:_Det, _oXml:_Nfe:_Dup SETASARRAY _oXml:_X",
         "CREATE_XMLFILE(@oXml, cFile, {\"_oXml:_Nfe:_Det\", \"_oXml:_Nfe:_Dup\", \"_oXml:_X\"})"},
        {"CREATE oXml XMLFILE cFile", "CREATE_XMLFILE(@oXml, cFile, NIL)"},
        {"CREATE SCOPE Ativos FOR A1_MSBLQL != '1' WHILE !Eof()",
         "CREATE_SCOPE(\"Ativos\", {|| (A1_MSBLQL != \"1\")}, {|| (.Not.Eof())})"},
        {"CREATE SCOPE Todos", "CREATE_SCOPE(\"Todos\", NIL, NIL)"},
    });
}

TEST(LoweredCommands, NodesCarryTheStatementPosition) {
    auto p = parse("x := 1\n  COUNT TO n FOR lOk\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* stmt = ast::as<ast::ExprStmt>(p.program->body[1]);
    ASSERT_NE(stmt, nullptr);
    auto* call = ast::as<ast::CallExpr>(stmt->expr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->loc.string(), "t.prw:2:3");
    EXPECT_EQ(call->args[0]->loc.string(), "t.prw:2:3");  // the FOR block
    EXPECT_EQ(call->args[2]->loc.string(), "t.prw:2:3");  // the @n
    // A statement the command makes of its parts still starts at the command.
    EXPECT_EQ(testing::parse("  STORE 1 TO a, b").program->body[0]->loc.string(), "t.prw:1:3");
}

TEST(LoweredCommands, OperandErrorsAreReturned) {
    const Case cases[] = {
        {"REPLACE X WITH", "unexpected token 0 (\"\") at t.prw:1:15"},
        {"RELEASE OBJECT 1", "expected name, got 2 (\"1\") at t.prw:1:16"},
        {"GET MAIL ERROR 'x'", "expected name, got 3 (\"x\") at t.prw:1:16"},
        {"CREATE SCOPE 'x'", "expected name, got 3 (\"x\") at t.prw:1:14"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(c.source), c.dump) << c.source;
}

TEST(InlineIf, ScanStaysInsideTheStatement) {
    expectBodies({
        {"If (a, b, c)", "IIF(a, b, c)"},
        {"If (a, ;\n b, c)", "IIF(a, b, c)"},
        // The comma on the next line belongs to the condition of an IF statement.
        {"If (a\n, b)\nx := 1\nEndIf", "if (seq a, b) { x := 1 }"},
    });
    // A comma beyond the scan's bound is not found: an IF statement.
    std::string source = "If (x";
    for (int i = 0; i < 3000; ++i) source += " + x";
    source += ", 1)\nEndIf\n";
    auto p = parse(source);
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_NE(ast::as<ast::IfStmt>(p.program->body[0]), nullptr);
}

}  // namespace
}  // namespace morlac::parser
