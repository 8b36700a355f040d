// Expressions: operator levels, postfix forms, primaries, argument lists and
// the value-level assignment readers.
#include <gtest/gtest.h>

#include <string>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpExpr;
using testing::parse;

struct Case {
    std::string_view source;
    std::string_view dump;
};

void expectDumps(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(dumpExpr(c.source), c.dump) << c.source;
}

// The first expression of a program's top-level body: the expression of an
// ExprStmt or the value of an AssignStmt's target side, as a node.
const ast::Expression* firstExpr(const testing::Parsed& p) {
    if (!p.program || p.program->body.empty()) return nullptr;
    if (auto* s = ast::as<ast::ExprStmt>(p.program->body[0])) return s->expr;
    return nullptr;
}

TEST(Expressions, PrecedenceAndGrouping) {
    expectDumps({
        {"1 + 2 * 3 ^ 2 ^ 2", "(1 + (2 * (3 ^ (2 ^ 2))))"},
        {"a - b - c", "((a - b) - c)"},
        {"-2 ^ 2", "((-2) ^ 2)"},
        {"2 ^ -1", "(2 ^ (-1))"},
        {"+x", "x"},
        {"- -x", "(-(-x))"},
        {"a < b < c", "((a < b) < c)"},
        {"a .or. b .and. c", "(a .Or. (b .And. c))"},
        {"a .and. b .or. c .and. d", "((a .And. b) .Or. (c .And. d))"},
        {".not. a .and. b", "((.Not.a) .And. b)"},
        {"!a == b", "(.Not.(a == b))"},
        {"!!a", "(.Not.(.Not.a))"},
        {"a + b $ c", "((a + b) $ c)"},
        {"a % b * c / d", "(((a % b) * c) / d)"},
        // Levels entered and left in one expression.
        {"a * b + c * d == e", "(((a * b) + (c * d)) == e)"},
        {"a == b .and. c < d + e * f", "((a == b) .And. (c < (d + (e * f))))"},
        {"!a .and. b .or. !c == d", "(((.Not.a) .And. b) .Or. (.Not.(c == d)))"},
        {"a .and. !b .and. c", "((a .And. (.Not.b)) .And. c)"},
        {"a .or. !b + c", "(a .Or. (.Not.(b + c)))"},
        {"-a * b ^ c", "((-a) * (b ^ c))"},
    });
}

TEST(Expressions, OperatorSpellingsAreNormalised) {
    expectDumps({
        {"a = b", "(a == b)"},
        {"a == b", "(a == b)"},
        {"a # b", "(a != b)"},
        {"a <> b", "(a != b)"},
        {"a != b", "(a != b)"},
        {"x ** 2", "(x ^ 2)"},
        {"a .and. b", "(a .And. b)"},
        {"a AND b", "(a .And. b)"},
        {"a and b", "(a .And. b)"},
        {"a Or b", "(a .Or. b)"},
        {"a <= b .or. a >= c", "((a <= b) .Or. (a >= c))"},
    });
}

TEST(Expressions, KeywordNotIsALogicalOperator) {
    expectDumps({
        {"NOT lOk", "(.Not.lOk)"},
        {"not lOk .and. x", "((.Not.lOk) .And. x)"},
        {"NOT(lOk)", "(.Not.lOk)"},
        {"NOT a == b", "(.Not.(a == b))"},
    });
}

TEST(Expressions, OperatorBeforeAnAssignmentTokenEndsTheLevel) {
    // The '+' of += stays for the assignment reader: as a statement it is a
    // compound assignment; as a value the '+' is left over.
    EXPECT_EQ(testing::dumpBody("x += 1"), "x := (x + 1)");
    EXPECT_EQ(dumpExpr("a ^ b"), "(a ^ b)");
    // An infix operator at the start of the next line continues the expression.
    EXPECT_EQ(dumpExpr("a +\nb"), "(a + b)");
    EXPECT_EQ(dumpExpr("a\n+ b"), "(a + b)");
}

TEST(Expressions, Increments) {
    expectDumps({
        {"x++", "(x := (x + 1))"},
        {"--x", "(x := (x - 1))"},
        {"++a[1]", "(a[1] := (a[1] + 1))"},
    });
    // The increment form shares one operand node between target and left.
    auto p = parse("x++\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* assign = ast::as<ast::AssignExpr>(firstExpr(p));
    ASSERT_NE(assign, nullptr);
    auto* sum = ast::as<ast::BinaryOp>(assign->value);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->left, assign->target);
    EXPECT_EQ(assign->loc.string(), "t.prw:1:2");
    // A postfix ++ on the next line belongs to the next statement.
    EXPECT_EQ(testing::dumpBody("x\n++y"), "x\n(y := (y + 1))");
}

TEST(Expressions, Postfix) {
    expectDumps({
        {"a[1, 2]", "a[1][2]"},
        {"a[1][2]", "a[1][2]"},
        {"obj:Name", "obj:Name"},
        {"obj:name(1)", "obj:name(1)"},
        {"Self:nValue", "Self:nValue"},
        {"TFoo():New(1)", "TFoo():New(1)"},
        {"a:b:c(1):d", "a:b:c(1):d"},
        {"a[i := 1]", "a[(i := 1)]"},
    });
    EXPECT_EQ(dumpExpr("obj:10"), "error: expected property name after ':', got 2 (\"10\") at t.prw:2:12");
    EXPECT_EQ(dumpExpr("a[1"), "error: expected 29, got 0 (\"\") at t.prw:3:1");
}

TEST(Expressions, AliasIsKept) {
    expectDumps({
        {"SA1->A1_COD", "SA1->A1_COD"},
        {"\"SA1\"->A1_COD", "SA1->A1_COD"},
        {"(cAlias)->A1_COD", "(cAlias)->A1_COD"},
        {"cAlias->(dbSkip())", "cAlias->(dbSkip())"},
        {"(cAlias)->(dbSkip(), Eof())", "(cAlias)->((seq dbSkip(), Eof()))"},
        {"a->()", "a->(NIL)"},
        {"a->(x, )", "a->((seq x, NIL))"},
        {"SA1->&cField", "SA1->&(cField)"},
        {"SA1->&(cA + cB)", "SA1->&((cA + cB))"},
        {"obj:alias->X", "(obj:alias)->X"},
        {"M->cVar", "M->cVar"},
    });
    EXPECT_EQ(dumpExpr("SA1->10"), "error: expected name, got 2 (\"10\") at t.prw:2:13");
}

TEST(Expressions, NumbersStringsAndLiterals) {
    expectDumps({
        {"12.50", "12.5"},
        {"1e21", "1e+21"},
        {".T.", ".T."},
        {".F.", ".F."},
        {"NIL", "NIL"},
        {"nil", "NIL"},
        {"'a\"b'", "\"a\\\"b\""},
    });
    auto p = parse("12.50\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* n = ast::as<ast::NumberLit>(firstExpr(p));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->str, "12.50");
    EXPECT_EQ(n->value, 12.5);
}

TEST(Expressions, NamesCallsAndKeywords) {
    expectDumps({
        {"a.b.c", "a.b.c"},
        {"a.b(1)", "a.b(1)"},
        {"Foo (1)", "Foo(1)"},
        {"len()", "len()"},
        // Keyword calls keep the name as written, so a program's own Date()
        // is reached; built-in look-up ignores case.
        {"date()", "date()"},
        {"Add(2, 3)", "Add(2, 3)"},
        {"If(a, b, c)", "IIF(a, b, c)"},
        {"If\n(a, b, c)", "IIF(a, b, c)"},
        {"Self", "Self"},
        {"::nTotal", "::nTotal"},
        {"::Calc(1)", "::Calc(1)"},
        {"{@x}", "{x}"},
    });
    // A name at the end of a line does not take a '(' from the next line.
    auto p = parse("Function f()\nReturn Foo\n(1)\n");
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_EQ(ast::dump(p.program->functions[0]->returnExpr), "Foo");
    EXPECT_EQ(p.program->body.size(), 1u);
}

TEST(Expressions, Macros) {
    expectDumps({
        {"&cVar", "&(cVar)"},
        {"&cVar.", "&(cVar)"},
        {"&(cA + cB)", "&((cA + cB))"},
        {"cPre&cSuf", "&((\"cPre\" + cSuf))"},
        {"cPre&(x)", "&((\"cPre\" + x))"},
        // The macro call keeps its arguments.
        {"&cFunc(1, 2)", "&(cFunc)(1, 2)"},
        {"&(cName)()", "&(cName)()"},
    });
    EXPECT_EQ(testing::dumpBody("x := cPre\n&cSuf"), "x := cPre\n&(cSuf)");
    // After a dotted name the '&' begins a new statement.
    EXPECT_EQ(testing::dumpBody("x := a.b&c"), "x := a.b\n&(c)");
}

TEST(Expressions, BraceLiterals) {
    expectDumps({
        {"{}", "{}"},
        {"{1,,3}", "{1, NIL, 3}"},
        {"{1, 2,}", "{1, 2}"},
        {"{,}", "{NIL}"},
        {"{1 2}", "{1, 2}"},
        {"{\"a\"}", "{\"a\"}"},
        {"{\"a\": 1, \"b\": {\"c\": 2}}", "{json \"a\": 1, \"b\": {json \"c\": 2}}"},
        {"{\"a\": 1 \"b\": 2}", "{json \"a\": 1, \"b\": 2}"},
        {"{|| }", "{||}"},
        {"{|a, b| a + b}", "{|a, b| (a + b)}"},
        {"{|x| x := 1, x * 2}", "{|x| (x := 1), (x * 2)}"},
        {"{|a b| a}", "{|a, b| a}"},
        {"{|| a := b := 1}", "{|| (a := (b := 1))}"},
    });
    EXPECT_EQ(dumpExpr("{\"a\": 1, b: 2}"), "error: expected 3, got 4 (\"b\") at t.prw:2:17");
    EXPECT_EQ(dumpExpr("{1, 2"), "error: expected 31, got 0 (\"\") at t.prw:3:1");
}

TEST(Expressions, ParenthesisedLists) {
    expectDumps({
        {"()", "NIL"},
        {"(a)", "a"},
        {"(a, b)", "(seq a, b)"},
        {"(a, )", "(seq a, NIL)"},
        {"(x := 5)", "(x := 5)"},
        {"(a := b := 1)", "(a := (b := 1))"},
    });
    EXPECT_EQ(dumpExpr("(a"), "error: expected 27, got 0 (\"\") at t.prw:3:1");
}

TEST(Expressions, Arguments) {
    expectDumps({
        {"f(a, , b)", "f(a, NIL, b)"},
        {"f()", "f()"},
        {"f(a, )", "f(a)"},
        {"f(, a)", "f(NIL, a)"},
        {"f(a b)", "f(a, b)"},
        {"f(x = 1)", "f((x == 1))"},
        {"f(a[1] := 2)", "f((a[1] := 2))"},
        {"f(x += 1)", "f((x := (x + 1)))"},
        // By-reference arguments are kept as such.
        {"f(@x, y)", "f(@x, y)"},
        {"f(@a[1])", "f(@a[1])"},
    });
    EXPECT_EQ(dumpExpr("f(x := y := 1)"), "error: unexpected token 14 (\":=\") at t.prw:2:17");
}

TEST(Expressions, NamedArgumentRecordsBothReadings) {
    // AAdd(a, x := Foo()) assigns x when AAdd is built in; the compiler picks
    // the reading by the callee, so the node carries the name and the target.
    auto p = parse("AAdd(a, x := Foo())\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* call = ast::as<ast::CallExpr>(firstExpr(p));
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->args.size(), 2u);
    auto* named = ast::as<ast::NamedParam>(call->args[1]);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name, "x");
    ASSERT_NE(named->target, nullptr);
    EXPECT_EQ(named->target->name, "x");
    EXPECT_EQ(ast::dump(named->value), "Foo()");
}

TEST(Expressions, AssignRHSChainsAndCompounds) {
    // Read by parseAssignRHS (a RETURN value).
    expectDumps({
        {"a := b := 0", "(a := (b := 0))"},
        {"x -= 2", "(x := (x - 2))"},
        {"a += b := 2", "(a := (a + (b := 2)))"},
        {"a := b += 1", "(a := (b := (b + 1)))"},
    });
    // Both assignment nodes of a compound take the position of the target.
    auto p = parse("Function f()\nReturn  x -= 2\n");
    ASSERT_TRUE(p.program) << p.error;
    auto* assign = ast::as<ast::AssignExpr>(p.program->functions[0]->returnExpr);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->loc.string(), "t.prw:2:9");
    EXPECT_EQ(assign->value->loc.string(), "t.prw:2:9");
}

TEST(Expressions, UnexpectedTokens) {
    EXPECT_EQ(dumpExpr("a == !b"), "error: unexpected token 23 (\"!\") at t.prw:2:13");
    EXPECT_EQ(dumpExpr("(a + )"), "error: unexpected token 27 (\")\") at t.prw:2:13");
    EXPECT_EQ(dumpExpr("a +"), "error: unexpected token 0 (\"\") at t.prw:3:1");
}

TEST(Expressions, NestingIsBoundedWithoutExhaustingTheStack) {
    auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '(') + "1" + std::string(static_cast<size_t>(depth), ')');
    };
    // The RETURN value is one parseExpression level; each parenthesis one more.
    EXPECT_EQ(dumpExpr(nested(999)), "1");
    std::string err = dumpExpr(nested(1000));
    EXPECT_EQ(err, "error: maximum recursion depth exceeded (1000) at t.prw:2:1008");

    // Prefix chains and '^' chains are read without recursion: long ones parse.
    std::string minus(100000, '-');
    EXPECT_EQ(testing::parseError("x := " + minus + "1\n"), "");
    std::string power = "x := 2";
    for (int i = 0; i < 100000; ++i) power += " ^ 2";
    EXPECT_EQ(testing::parseError(power + "\n"), "");
    std::string nots(100000, '!');
    EXPECT_EQ(testing::parseError("x := " + nots + "y\n"), "");
    std::string chain = "a";
    for (int i = 0; i < 100000; ++i) chain += " := a";
    EXPECT_EQ(testing::parseError(chain + "\n"), "");
}

}  // namespace
}  // namespace morlac::parser
