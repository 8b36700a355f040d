// Classes: class blocks and their members, method and operator implementations.
#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpProgram;
using testing::parse;
using testing::parseError;

// Each row pairs source text with the exact dump expected from it. The tests feed the source to
// dumpProgram, which gives either the printed program or "error: " and the message, so a row that
// fails to parse shows its reason in the mismatch. The loops use EXPECT and stream the source, so
// one bad row is named and the rest still run. Tests that need what a dump hides, such as
// positions and flags, call parse and look at the nodes instead. The views point at string
// literals, which outlive the table.
struct Case {
    std::string_view source, dump;
};

TEST(Classes, ClassBlocks) {
    // A default is printed as := after the type, and CONSTRUCTOR is accepted before the parameter
    // list, after it, or after the return type. The dump normalises all three orders to one form,
    // so these rows also pin that the order does not matter.
    const Case cases[] = {
        {"Class Foo From Bar\nEndClass\n", "class Foo from Bar {}\n"},
        {"CLASS Foo\nENDCLASS\n", "class Foo {}\n"},
        {"Class Foo\n  Data nVal As Numeric Init 0\n  Data x\n  Data cName AS Character\n"
         "EndClass\n",
         "class Foo { data nVal As Numeric := 0; data x; data cName As Character }\n"},
        {"Class Foo\n  Method New() Constructor\n  Method New2 Constructor ()\n"
         "  Method Calc(a, b) As Numeric\n  Method Make() As Object Constructor\nEndClass\n",
         "class Foo { method New() constructor; method New2() constructor; "
         "method Calc(a, b) As Numeric; method Make() As Object constructor }\n"},
        // Unknown member words are skipped one token at a time.
        {"Class Foo Implements IBar\n  Export:\n  Data a ReadOnly\n  Method m()\nEndClass\n",
         "class Foo { data a; method m() }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

TEST(Classes, EmptyClassHasEmptyListsAndThePositionOfClass) {
    auto p = parse("  Class Foo\nEndClass\n");
    // The program is null on error, so this has to stop the test before anything below
    // dereferences it.
    ASSERT_TRUE(p.program) << p.error;
    ASSERT_EQ(p.program->classes.size(), 1u);
    // The reference points into the program owned by p, so p must stay in scope while c is used.
    const ast::ClassDecl& c = *p.program->classes[0];
    EXPECT_TRUE(c.properties.empty() && c.methods.empty() && c.interfaces.empty());
    EXPECT_EQ(c.parent, "");
    // Two spaces of indent put CLASS in column 3, so the position is that of the keyword and not
    // of the class name or the line start.
    EXPECT_EQ(c.loc.string(), "t.prw:1:3");
}

TEST(Classes, InitValueBecomesThePropertyDefault) {
    // The default is a full expression, hence 10 * 2 is kept as a tree and not folded to 20.
    // READONLY between the type and INIT is passed over without losing the default.
    const Case cases[] = {
        {"Class A\nData n Init 10 * 2\nEndClass\n", "class A { data n := (10 * 2) }\n"},
        {"Class A\nData a As Array Init {}\nData b\nEndClass\n",
         "class A { data a As Array := {}; data b }\n"},
        {"Class A\nData c As Character ReadOnly Init 'x'\nEndClass\n",
         "class A { data c As Character := \"x\" }\n"},
        // INIT on the next line belongs to no property.
        {"Class A\nData n\nInit\nEndClass\n", "class A { data n }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

TEST(Classes, VisibilityWords) {
    // The dump lists properties before methods whatever their source order, which is why c
    // precedes m in the first row. A visibility word covers one member only: c follows Protected
    // Method m() yet has no visibility, and x after Protected: has none either. In the rows ending
    // with Function f(), the function is printed before the class; its presence shows that a
    // visibility word alone on its line did not swallow the closing word.
    const Case cases[] = {
        {"Class A\nPublic Data a\nPrivate Data b\nProtected Method m()\nData c\nEndClass\n",
         "class A { data a public; data b private; data c; method m() protected }\n"},
        // A visibility word before anything else drops only itself.
        {"Class A\nPublic Foo\nMethod m()\nEndClass\n", "class A { method m() }\n"},
        // Text after the closing word on its line is ignored.
        {"Class A\nEndClass A\nx := 1\n", "class A {}\nx := 1\n"},
        {"Class A\nEnd Class A\nx := 1\n", "class A {}\nx := 1\n"},
        {"Class A\nPublic Static Method m()\nStatic Method n(x)\nEndClass\n",
         "class A { method m() static public; method n(x) static }\n"},
        {"Class A\nData x\nPublic\nEndClass\nFunction f()\n",
         "function f() {}\nclass A { data x }\n"},
        {"Class A\nProtected:\nData x\nEnd Class\nFunction f()\n",
         "function f() {}\nclass A { data x }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;

    auto p = parse("Class A\nPublic Data a\nPublic Method m()\nEndClass\n");
    ASSERT_TRUE(p.program) << p.error;
    const ast::ClassDecl& c = *p.program->classes[0];
    EXPECT_TRUE(c.properties[0].isPublic && !c.properties[0].isPrivate);
    EXPECT_TRUE(c.methods[0].isPublic && !c.methods[0].isStatic);
    EXPECT_EQ(c.properties[0].loc.string(), "t.prw:2:13");  // the name, not DATA
}

// Both words of End Class must be consumed as one closer. The Class on the next line then opens a
// second class instead of being reported as a class inside an open one.
TEST(Classes, EndClassOnOneLineClosesTheClass) {
    EXPECT_EQ(dumpProgram("Class A\nData x\nEnd Class\nClass B\nData y\nEndClass\n"),
              "class A { data x }\nclass B { data y }\n");
}

TEST(Classes, MissingEndClassIsAnErrorWhereTheNextRoutineOrTheFileBegins) {
    // The message gives two positions: where the unclosed class was opened, and the token that
    // showed it was unclosed.
    EXPECT_EQ(parseError("Class Foo\nData x\nFunction f()\nReturn\n"),
              "missing ENDCLASS to close CLASS opened at t.prw:1:1, got 5 (\"Function\") at "
              "t.prw:3:1");
    EXPECT_EQ(parseError("Class Foo\nData x\n"),
              "missing ENDCLASS to close CLASS opened at t.prw:1:1, got 0 (\"\") at t.prw:3:1");
    EXPECT_EQ(parseError("Class Foo\nData x\nClass Bar\nEndClass\n"),
              "missing ENDCLASS to close CLASS opened at t.prw:1:1, got 5 (\"Class\") at "
              "t.prw:3:1");
}

// Here CLASS stands on the member's own line and is skipped with its name. At the start of a line,
// inside an open class, the same word is the missing ENDCLASS error tested above.
TEST(Classes, ClassClauseCopiedIntoAMemberLineIsSkipped) {
    EXPECT_EQ(dumpProgram("Class A\nMethod New() Class A\nMethod B()\nEndClass\n"),
              "class A { method New(); method B() }\n");
}

TEST(Classes, AnnotationsOnMembers) {
    // Annotations collect in order until a method takes them, so n in the second row gets none.
    // The dump prints the name, then the value in parentheses it adds itself. For @Route(f(x), y)
    // the stored value is therefore f(x without its closing parenthesis, and the one printed comes
    // from the dump.
    const Case cases[] = {
        {"Class A\n@Get('/x')\nMethod m()\nEndClass\n", "class A { @Get(/x) method m() }\n"},
        {"Class A\n@Get('/x')\n@Auth\nMethod m()\nMethod n()\nEndClass\n",
         "class A { @Get(/x) @Auth() method m(); method n() }\n"},
        // After the last member they are discarded; before DATA they are dropped.
        {"Class A\nMethod m()\n@Get('/x')\nEndClass\n", "class A { method m() }\n"},
        {"Class A\n@Get('/x')\nData d\nMethod m()\nEndClass\n",
         "class A { data d; method m() }\n"},
        // The value stops at the first ')'; the rest is skipped by the member loop.
        {"Class A\n@Route(f(x), y)\nMethod m()\nEndClass\n",
         "class A { @Route(f(x) method m() }\n"},
        {"Class A\n@Post('/x')\nPublic Method m()\nEndClass\n",
         "class A { @Post(/x) method m() public }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

TEST(Classes, ClassNameErrors) {
    // Words the lexer treats as keywords are refused both as a class name and as a parent.
    EXPECT_EQ(parseError("Class Object\nEndClass\n"), "expected 4, got 5 (\"Object\") at t.prw:1:7");
    EXPECT_EQ(parseError("Class A From Json\nEndClass\n"),
              "expected 4, got 5 (\"Json\") at t.prw:1:14");
    EXPECT_EQ(parseError("Class A\nMethod 'x'\nEndClass\n"),
              "expected method name, got 3 (\"x\") at t.prw:2:8");
}

TEST(Classes, MethodImplementations) {
    // The return expression is held apart from the body and printed after the braces; a bare
    // Return prints nothing. A type after the CLASS clause replaces one given before it, so As
    // Character gives way to As Numeric, while a trailing As with no type is ignored. Parameter
    // lists are lenient: a missing comma, a trailing comma and a list cut off by the end of input
    // all parse.
    const Case cases[] = {
        {"Method m() Class Foo\nx := 1\nReturn Self\n",
         "method Foo:m() { x := 1 } return Self\n"},
        {"Method m()\nReturn\n", "method m() {}\n"},
        {"Method m() As Character Class Foo As Numeric\n",
         "method Foo:m() As Numeric {}\n"},
        {"Method m() Class Foo As\n", "method Foo:m() {}\n"},
        {"Method m(a, @b As Numeric Default 1) Class Foo\n",
         "method Foo:m(a, @b As Numeric := 1) {}\n"},
        {"Method m(a,) Class Foo\n", "method Foo:m(a) {}\n"},
        {"Method m(a b) Class Foo\n", "method Foo:m(a, b) {}\n"},
        {"Method m Class Foo\n", "method Foo:m() {}\n"},
        {"Method m(a", "method m(a) {}\n"},
        // STATIC METHOD starts an implementation, and ends the one before it.
        {"Static Method m(n) Class Foo\nReturn n * 2\n", "method Foo:m(n) {} return (n * 2)\n"},
        {"Method a() Class Foo\nx := 1\nStatic Method b() Class Foo\n",
         "method Foo:a() { x := 1 }\nmethod Foo:b() {}\n"},
        // An implementation body ends at the next one.
        {"Method a() Class Foo\nx := 1\nMethod b() Class Foo\nReturn 2\n",
         "method Foo:a() { x := 1 }\nmethod Foo:b() {} return 2\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;

    EXPECT_EQ(parseError("Method 42"), "expected method name, got 2 (\"42\") at t.prw:1:8");
    EXPECT_EQ(parseError("Method + Class Foo"), "expected method name, got 9 (\"+\") at t.prw:1:8");
    EXPECT_EQ(parseError("Method m() Class 'Foo'"), "expected 4, got 3 (\"Foo\") at t.prw:1:18");
}

TEST(Classes, OperatorOverloads) {
    // An overload becomes an ordinary method whose name is OPERATOR_ plus the upper-cased word, so
    // compare gives OPERATOR_COMPARE. The word is not checked against a list: Foo is accepted, and
    // the parameters and CLASS clause may be absent.
    const Case cases[] = {
        {"Operator Add(oOther) Class Vec\nReturn Self\n",
         "method Vec:OPERATOR_ADD(oOther) {} return Self\n"},
        {"Operator compare(o) Class Vec\n", "method Vec:OPERATOR_COMPARE(o) {}\n"},
        {"Operator ToString() As Character Class Vec\n",
         "method Vec:OPERATOR_TOSTRING() As Character {}\n"},
        {"Operator Foo\n", "method OPERATOR_FOO() {}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
    // This message carries no position.
    EXPECT_EQ(parseError("Operator + (o) Class Vec"),
              "expected operator name (Add/Sub/Mult/Div/Compare/ToString), got 9 (\"+\")");
}

TEST(Classes, AWholeClassWithItsMethods) {
    const char* source = R"(/*/
A counter.
/*/
Class Counter From LongNameClass
    Data nCount As Numeric Init 0
    Data cName

    Method New(cName) Constructor
    Method Add(n)
EndClass

Method New(cName) Class Counter
    ::cName := cName
Return Self

Method Add(n) Class Counter
    Default n := 1
    ::nCount += n
Return ::nCount

User Function Main()
    Local oC := Counter():New("a")
    oC:Add(2)
Return oC:nCount
)";
    auto p = parse(source);
    ASSERT_TRUE(p.program) << p.error;
    const ast::Program& prog = *p.program;
    ASSERT_EQ(prog.classes.size(), 1u);
    EXPECT_EQ(prog.classes[0]->parent, "LongNameClass");
    EXPECT_EQ(prog.classes[0]->properties.size(), 2u);
    // These are the two declarations inside the class block. The implementations are kept
    // separately in prog.methods, in source order, so index 1 below is Add.
    EXPECT_EQ(prog.classes[0]->methods.size(), 2u);
    ASSERT_EQ(prog.methods.size(), 2u);
    EXPECT_EQ(prog.methods[0]->className, "Counter");
    // The two statements are the Default and the +=; Return is not counted because its value goes
    // to returnExpr.
    EXPECT_EQ(prog.methods[1]->body.size(), 2u);
    EXPECT_EQ(ast::dump(prog.methods[1]->returnExpr), "::nCount");
    ASSERT_EQ(prog.functions.size(), 1u);
    EXPECT_EQ(ast::dump(prog.functions[0]->returnExpr), "oC:nCount");
    // An empty top-level body shows that the leading comment produced no statements and that every
    // routine's lines went to that routine.
    EXPECT_TRUE(prog.body.empty());
}

}  // namespace
}  // namespace morlac::parser
