// Parser core (token checks, boundary tests, nesting bounds) and program
// structure (functions, procedures, parameters, annotations, namespaces,
// interfaces, the top-level loop).
#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpProgram;
using testing::parse;
using testing::parseError;
using testing::tokensOf;

// Checks the parser at two levels. The core tests hold a Parser built here over already lexed text
// and call its methods one by one, so what each call consumes shows in the position. The structure
// tests run whole sources through parse, dumpProgram or parseError and compare the resulting tree,
// its one-line dump or the exact error text. Token kinds appear in error texts as their enum
// numbers, so renumbering TokenType changes many expected strings. No state is shared between
// tests, but within a core test later checks depend on the tokens consumed by earlier ones.
Parser parserOf(std::string_view source) { return Parser(tokensOf(source), "t.prw"); }

// ---- core ----

TEST(ParserCore, ExpectReportsKindsQuotedTextAndPositionAndConsumesNothing) {
    // The two leading spaces put 42 at column 3, which shows that columns count from 1 and name
    // the offending token, not the place where the parser stopped before it.
    Parser p = parserOf("  42");
    auto r = p.expect(TokenType::IDENT);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "expected 4, got 2 (\"42\") at t.prw:1:3");
    EXPECT_EQ(p.position(), 0u);
    // The same parser is asked again on purpose: this succeeds only because the failed call above
    // left the position at 0.
    auto ok = p.expect(TokenType::NUMBER);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value()->value, "42");
    EXPECT_EQ(p.position(), 1u);
}

TEST(ParserCore, ExpectNameTakesKeywordsAsWrittenAndRefusesOtherKinds) {
    Parser p = parserOf("Date DATE x 'str'");
    // Each success advances by one token, so the three wanted spellings line up with the first
    // three tokens. Date and DATE stay distinct because the value keeps the case of the source.
    for (std::string_view want : {"Date", "DATE", "x"}) {
        auto r = p.expectName();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value()->value, want);
    }
    auto bad = p.expectName();
    ASSERT_FALSE(bad.ok());
    // The column is that of the opening quote (12 characters come before it), while the quoted
    // text in the message is the string's value without its quotes.
    EXPECT_EQ(bad.error().message(), "expected name, got 3 (\"str\") at t.prw:1:13");
}

TEST(ParserCore, PastTheEndEveryReadIsTheZeroToken) {
    Parser p = parserOf("x");
    // The source gives two tokens, x at 0 and the end token at 1, so 5 lies beyond both. Reads
    // there must not index the token list; they give a token of kind 0 with no text, file or line,
    // hence ":0:0".
    p.setPosition(5);
    EXPECT_TRUE(p.atEnd());
    auto r = p.expect(TokenType::IDENT);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "expected 4, got 0 (\"\") at :0:0");
    // At the EOF token itself the lexer's end position is reported.
    p.setPosition(1);
    EXPECT_EQ(p.expectName().error().message(), "expected name, got 0 (\"\") at t.prw:1:2");
}

TEST(ParserCore, MatchKeywordTakesOnlyKeywords) {
    Parser p = parserOf("to TO EndFor");
    // Matching ignores case, and each success consumes its token. The refused third word stays
    // unread, so the position ends at 2.
    EXPECT_TRUE(p.matchKeyword("TO"));
    EXPECT_TRUE(p.matchKeyword("TO"));
    EXPECT_FALSE(p.matchKeyword("ENDFOR"));  // an IDENT, not a keyword
    EXPECT_EQ(p.position(), 2u);
}

TEST(ParserCore, NamespacePath) {
    {
        Parser p = parserOf("A.B.C");
        EXPECT_EQ(p.parseNamespacePath(), "A.B.C");
    }
    {
        Parser p = parserOf("A . 1");
        // A dot is consumed only when a name follows it. Here a number follows, so the path ends
        // at A and the dot is left for the caller.
        EXPECT_EQ(p.parseNamespacePath(), "A");
        EXPECT_EQ(p.current().type, TokenType::DOT);
    }
    {
        Parser p = parserOf(". A");
        // A path that does not begin with a name is empty and consumes nothing; callers see an
        // empty string, not an error.
        EXPECT_TRUE(p.parseNamespacePath().empty());
        EXPECT_EQ(p.position(), 0u);
    }
}

TEST(ParserCore, BoundaryTests) {
    // The three flags are the expected answers for the first token of the source. In these rows a
    // function boundary is also a statement boundary, but not the reverse: ENDIF ends a statement
    // list without ending the routine.
    struct Case {
        std::string_view source;
        bool function, statement, endIf;
    };
    // Some answers depend on the following token, so one word can appear with different results.
    // STATIC counts only before FUNCTION, not before PROCEDURE or a plain name, and END counts
    // alone or before SEQUENCE or CLASS, but not before REPORT.
    const Case cases[] = {
        {"STATIC FUNCTION f", true, true, false},
        {"static Function f", true, true, false},
        {"STATIC PROCEDURE p", false, false, false},
        {"STATIC x", false, false, false},
        {"Function", true, true, false},
        {"User x", true, true, false},
        {"Main x", true, true, false},
        {"Class", true, true, false},
        {"WSMETHOD", true, true, false},
        {"WsRestful", true, true, false},
        {"'WSCLIENT'", false, false, false},
        {"EndFor", false, true, false},
        {"Catch", false, false, false},
        {"EndSequence", false, false, false},
        {"Namespace", false, false, false},
        {"@Get", false, false, false},
        {"ENDIF", false, true, true},
        {"Next", false, true, false},
        {"EndInterface", false, true, false},
        {"END REPORT", false, false, false},
        {"END", false, true, true},
        {"End Sequence", false, true, true},
        {"end class", false, true, true},
        // Every other declaration and closing word, in mixed case.
        {"Procedure p", true, true, false},
        {"Method m", true, true, false},
        {"WsClient", true, true, false},
        {"WsStruct", true, true, false},
        {"WsService", true, true, false},
        {"Else", false, true, false},
        {"ElseIf", false, true, false},
        {"EndDo", false, true, false},
        {"Case", false, true, false},
        {"Otherwise", false, true, false},
        {"EndCase", false, true, false},
        {"Recover", false, true, false},
        {"EndTry", false, true, false},
        {"Finally", false, true, false},
        {"EndClass", false, true, false},
        {"EndWhile", false, false, false},
    };
    for (const Case& c : cases) {
        Parser p = parserOf(c.source);
        // The parser must stand on the token it is asked about, because the token alone cannot
        // tell "STATIC FUNCTION" from "STATIC x".
        EXPECT_EQ(p.isFunctionBoundary(p.current()), c.function) << c.source;
        EXPECT_EQ(p.isStatementBoundary(p.current()), c.statement) << c.source;
        EXPECT_EQ(p.isEndIf(p.current()), c.endIf) << c.source;
    }
}

TEST(ParserCore, WebServiceOpenerNeedsANameToken) {
    Parser p = parserOf("wsclient WSSTRUCT WSSERVICE \"WSCLIENT\"");
    // The loop moves the parser along with the counter and leaves it on the fourth token, a string
    // with the same text as an opener. The check below therefore proves that the token kind
    // matters, not just the spelling.
    for (int i = 0; i < 3; ++i, p.advance()) EXPECT_TRUE(p.isWSClientOpener(p.current()));
    EXPECT_FALSE(p.isWSClientOpener(p.current()));
}

TEST(ParserCore, RecursionCounterAllowsAThousandLevels) {
    Parser p = parserOf("x");
    // Each successful call also raises the counter, so calls 1 to 1000 pass and call 1001 is the
    // first to fail.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(p.checkRecursionDepth().ok());
    auto st = p.checkRecursionDepth();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "maximum recursion depth exceeded (1000) at t.prw:1:1");
    // Lowering never goes below zero.
    Parser q = parserOf("x");
    // If this took the counter to -1, one extra level would fit and the last check of this test
    // would see a success.
    q.decreaseRecursionDepth();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.checkRecursionDepth().ok());
    EXPECT_FALSE(q.checkRecursionDepth().ok());
}

// Deep input of every kind ends in an error, never in a stack overflow.
TEST(ParserCore, DeepNestingIsAnErrorEverywhere) {
    // Five thousand levels are well over the limit of 1000. Only the message is searched for, so
    // the position of the error is left open here.
    std::string parens = "Function f()\nReturn " + std::string(5000, '(') + "1" +
                         std::string(5000, ')') + "\n";
    EXPECT_NE(parseError(parens).find("maximum recursion depth exceeded"), std::string::npos);

    // Prefix and '^' chains may be read without recursion; either way they end.
    auto endsWell = [](const std::string& error) {
        return error.empty() || error.find("maximum recursion depth exceeded") != std::string::npos;
    };
    EXPECT_TRUE(endsWell(parseError("Function f()\nReturn " + std::string(100000, '-') + "1\n")));
    std::string power = "Function f()\nReturn 1";
    for (int i = 0; i < 100000; ++i) power += "^1";
    EXPECT_TRUE(endsWell(parseError(power + "\n")));

    std::string ifs = "Function f()\n";
    // None of these blocks is closed, yet the depth error must be the one reported: the limit is
    // reached on the way down, before the parser could miss an ENDIF.
    for (int i = 0; i < 20000; ++i) ifs += "If x\n";
    EXPECT_NE(parseError(ifs).find("maximum recursion depth exceeded"), std::string::npos);

    std::string blocks = "Function f()\nReturn ";
    // Each "{||" opens a code block whose body is the next one, so blocks have to count towards
    // the same limit as parentheses.
    for (int i = 0; i < 20000; ++i) blocks += "{||";
    EXPECT_NE(parseError(blocks + "\n").find("maximum recursion depth exceeded"),
              std::string::npos);
}

TEST(ParserCore, NineHundredNinetyNineParenthesesNestAThousandExpressions) {
    // RETURN's value is one level, each parenthesised item one more.
    auto nested = [](int n) {
        return "Function f()\nReturn " + std::string(n, '(') + "1" + std::string(n, ')') + "\n";
    };
    // An empty string from parseError means the source parsed. With 999 parentheses the count is 1
    // + 999 = 1000, exactly the limit.
    EXPECT_EQ(parseError(nested(999)), "");
    // One more makes 1001. "Return " fills columns 1 to 7 and the parentheses 8 to 1007, so the
    // error is placed on the 1 at column 1008, where the innermost expression begins.
    EXPECT_EQ(parseError(nested(1000)),
              "maximum recursion depth exceeded (1000) at t.prw:2:1008");
}

// ---- program structure ----

TEST(ProgramStructure, EmptyInputGivesAnEmptyProgram) {
    auto p = parse("", "t.prw");
    ASSERT_TRUE(p.program) << p.error;
    const ast::Program& prog = *p.program;
    EXPECT_TRUE(prog.functions.empty() && prog.classes.empty() && prog.methods.empty() &&
                prog.body.empty());
    EXPECT_EQ(prog.namespacePath, "");
    EXPECT_EQ(prog.fileName, "t.prw");
    EXPECT_EQ(prog.loc.line, 0);
}

TEST(ProgramStructure, FunctionForms) {
    struct Case {
        std::string_view source, dump;
    };
    // Parameter lists are read leniently: a missing comma, a trailing comma and a list cut off by
    // the end of input all parse. MAIN and USER give the same dump, and USER before PROCEDURE
    // prints as a user function.
    const Case cases[] = {
        {"Function f() As Numeric\n", "function f() As Numeric {}\n"},
        {"Function f(a b)\n", "function f(a, b) {}\n"},
        {"Function f(@a As Character Default 'x', b)\n",
         "function f(@a As Character := \"x\", b) {}\n"},
        {"Function f\n", "function f() {}\n"},
        {"Function f(a", "function f(a) {}\n"},
        {"User Function u()\n", "user function u() {}\n"},
        {"MAIN FUNCTION m()\n", "user function m() {}\n"},
        {"USER PROCEDURE p()\n", "user function p() {}\n"},
        {"Static Function s(x,)\n", "static function s(x) {}\n"},
        {"Procedure p(a)\n", "procedure p(a) {}\n"},
        // A keyword serves as a function name, kept as written.
        {"Function Date()\n", "function Date() {}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

TEST(ProgramStructure, FlagsAndPositionsOfDeclarations) {
    // The three routines are siblings, not nested: each declaration ends the body before it,
    // whatever its indentation. USER supplies its routine's position, but STATIC does not, so the
    // second starts at column 2 + 7 + 1 = 10.
    auto p = parse("User Function u()\n  Static Function s()\nProcedure p()\n");
    ASSERT_TRUE(p.program) << p.error;
    const auto& fs = p.program->functions;
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_TRUE(fs[0]->isUser && !fs[0]->isStatic && !fs[0]->isProcedure);
    EXPECT_EQ(fs[0]->loc.string(), "t.prw:1:1");  // USER
    EXPECT_TRUE(!fs[1]->isUser && fs[1]->isStatic);
    EXPECT_EQ(fs[1]->loc.string(), "t.prw:2:10");  // FUNCTION, not STATIC
    EXPECT_TRUE(fs[2]->isProcedure);
}

TEST(ProgramStructure, AsWithoutTypeLeavesTheParenthesisToTheBody) {
    auto p = parse("Function f() As\n(1)\n");
    ASSERT_TRUE(p.program) << p.error;
    // AS followed by something that is no type is not an error. The type stays empty and the
    // parenthesis is left unread, so it becomes the single body statement checked next.
    EXPECT_EQ(p.program->functions[0]->returnType, "");
    EXPECT_EQ(p.program->functions[0]->body.size(), 1u);
}

TEST(ProgramStructure, DeclarationErrors) {
    struct Case {
        std::string_view source, error;
    };
    // "expected name" comes from places that also accept keywords, "expected 4" from those that
    // insist on an identifier. That is why Date may name a function but not a procedure. USER must
    // be followed by a keyword, kind 5.
    const Case cases[] = {
        {"User 42", "expected 5, got 2 (\"42\") at t.prw:1:6"},
        {"Function 42", "expected name, got 2 (\"42\") at t.prw:1:10"},
        {"Function +", "expected name, got 9 (\"+\") at t.prw:1:10"},
        {"Procedure Date()", "expected 4, got 5 (\"Date\") at t.prw:1:11"},
        {"Interface Object", "expected 4, got 5 (\"Object\") at t.prw:1:11"},
        {"Function f(1)", "expected name, got 2 (\"1\") at t.prw:1:12"},
        {"Function f(@ 'a')", "expected name, got 3 (\"a\") at t.prw:1:14"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(c.source), c.error) << c.source;
}

TEST(ProgramStructure, FunctionLevelReturnEndsTheBody) {
    // The dump prints functions before top-level statements, so ConOut appears after g although it
    // stands before it in the source. Its place outside the braces of f is what shows that RETURN
    // closed the body.
    EXPECT_EQ(dumpProgram("Function f()\nReturn 1\nConOut('a')\nFunction g()\n"),
              "function f() {} return 1\nfunction g() {}\nConOut(\"a\")\n");
    EXPECT_EQ(dumpProgram("Function f()\nx := 1\nReturn x + 1\n"),
              "function f() { x := 1 } return (x + 1)\n");
    // The macro evaluator's wrapper.
    EXPECT_EQ(dumpProgram("Function __ZelvoMacroEval()\nReturn (a + 1)\n"),
              "function __ZelvoMacroEval() {} return (a + 1)\n");
}

TEST(ProgramStructure, BareReturnNeverTakesTheNextLine) {
    EXPECT_EQ(dumpProgram("Function f()\nReturn\nConOut('a')\n"),
              "function f() {}\nConOut(\"a\")\n");
    // Here the semicolon has a statement after it on the same line and acts as a separator, so
    // RETURN stays bare and the assignment falls to the top level. At the end of a line it joins
    // the lines instead, as below.
    EXPECT_EQ(dumpProgram("Function f()\nReturn; x := 1\n"), "function f() {}\nx := 1\n");
    // A `;` continuation keeps the value on RETURN's line.
    EXPECT_EQ(dumpProgram("Function f()\nReturn ;\n  x + 1\n"), "function f() {} return (x + 1)\n");
}

TEST(ProgramStructure, StrayClosingWordInABodyIsSkipped) {
    // ENDIF is a statement boundary but not a function boundary, so the body must step over it and
    // carry on; stopping there would move y to the top level.
    EXPECT_EQ(dumpProgram("Function f()\nx := 1\nEndIf\ny := 2\n"),
              "function f() { x := 1; y := 2 }\n");
}

TEST(ProgramStructure, AnnotationsGoToTheNextRoutineOfAnyKind) {
    struct Case {
        std::string_view source, dump;
    };
    // Annotations are held until a routine or class takes them, and taking them empties the store:
    // in the third row p gets @Get and g gets none. Several in a row are kept in source order.
    const Case cases[] = {
        {"@Get('/x')\nUser Function f()\n", "@Get(/x) user function f() {}\n"},
        {"@Route('a', 2)\n@Deprecated\nFunction f()\n",
         "@Route(a,2) @Deprecated() function f() {}\n"},
        {"@Get('/x')\nProcedure p()\nFunction g()\n",
         "@Get(/x) procedure p() {}\nfunction g() {}\n"},
        {"@Get('/x')\nMethod m() Class Foo\n", "@Get(/x) method Foo:m() {}\n"},
        {"@Get('/x')\nOperator Add(o) Class Foo\n", "@Get(/x) method Foo:OPERATOR_ADD(o) {}\n"},
        {"@Rest\nClass Foo\nEndClass\n", "@Rest() class Foo {}\n"},
        // Anything else in between drops them.
        {"@Get('/x')\nx := 1\nFunction g()\n", "function g() {}\nx := 1\n"},
        {"@Get('/x')\nNamespace a\nFunction g()\n", "namespace a\nfunction g() {}\n"},
        {"@Get('/x')\nInterface I\nEndInterface\nFunction g()\n",
         "function g() {}\ninterface I {}\n"},
        // At the end of the file they vanish.
        {"Function f()\nReturn 1\n@Get('/x')\n", "function f() {} return 1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

TEST(ProgramStructure, AnnotationAfterABodyEndsItAndGoesToTheNextRoutine) {
    // The body must leave the annotation unread, so that the top-level loop can collect it for g.
    // The second case does the same after a bare RETURN, which has already closed the body.
    EXPECT_EQ(dumpProgram("Function f()\nx := 1\n@Get('/y')\nFunction g()\n"),
              "function f() { x := 1 }\n@Get(/y) function g() {}\n");
    EXPECT_EQ(dumpProgram("Function f()\nReturn\n@Get('/y')\nFunction g()\n"),
              "function f() {}\n@Get(/y) function g() {}\n");
}

TEST(ProgramStructure, ScreenCommandsAtTheTopLevelAreNoAnnotations) {
    // The second source is the harder one, since a name after '@' could also begin an annotation;
    // the comma after it decides for the screen command. An empty annotation list on f proves
    // nothing was held over.
    for (std::string_view source : {"@ 10, 20 SAY 'x'\nFunction f()\n",
                                    "@ nRow, nCol SAY 'x'\nFunction f()\n"}) {
        auto p = parse(source);
        ASSERT_TRUE(p.program) << p.error;
        EXPECT_EQ(p.program->body.size(), 1u) << source;
        EXPECT_TRUE(p.program->functions[0]->annotations.empty()) << source;
    }
}

TEST(ProgramStructure, NamespacesAndIncludes) {
    // Repeated USING lines are all kept, in order, without removing duplicates. NAMESPACE differs:
    // a later one replaces the earlier, as the next check shows.
    EXPECT_EQ(dumpProgram("Namespace a.b.c\nUsing Namespace x.y\nUsing Namespace x.y\n"),
              "namespace a.b.c\nusing x.y\nusing x.y\n");
    EXPECT_EQ(dumpProgram("Namespace a\nNamespace b\n"), "namespace b\n");
    // USING without NAMESPACE goes to the statement dispatcher.
    auto p = parse("Using x\n");
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_FALSE(p.program->body.empty());
    EXPECT_TRUE(p.program->usingNamespaces.empty());

    auto q = parse("#include \"app.ch\"\nFunction f()\n");
    ASSERT_TRUE(q.program) << q.error;
    // The include is stored as written, with its quotes, so users of the list have to strip them.
    EXPECT_EQ(q.program->includes, (std::vector<std::string_view>{"\"app.ch\""}));
}

TEST(ProgramStructure, InterfaceDeclaration) {
    // Members other than methods are passed over without an error, which is why nSkipped is absent
    // from the dump.
    EXPECT_EQ(dumpProgram("Interface IFoo\n  Method A(x)\n  Data nSkipped As Numeric\n"
                          "  Method B() As Character\nEndInterface\n"),
              "interface IFoo { method A(x); method B() As Character }\n");
    // Without ENDINTERFACE it runs to the end of the file.
    EXPECT_EQ(dumpProgram("Interface IFoo\n  Method A()\nFunction f()\n"),
              "interface IFoo { method A() }\n");
}

TEST(ProgramStructure, TopLevelStatementsAroundDeclarations) {
    // Statements before and after a routine join one list in source order. The RETURN matters
    // here: without it y := 3 would belong to the body of f.
    EXPECT_EQ(dumpProgram("x := 1\nFunction f()\nReturn 2\ny := 3\n"),
              "function f() {} return 2\nx := 1\ny := 3\n");
}

}  // namespace
}  // namespace morlac::parser
