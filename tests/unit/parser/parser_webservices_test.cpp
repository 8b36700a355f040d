// Web-service blocks (WSSERVICE, WSRESTFUL, WSCLIENT, WSSTRUCT) and their
// WSMETHOD implementations.
#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

using testing::dumpProgram;
using testing::parse;
using testing::parseError;

struct Case {
    std::string_view source, dump;
};

void expectPrograms(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(dumpProgram(c.source), c.dump) << c.source;
}

constexpr std::string_view kRestService =
    "WSRESTFUL Clientes DESCRIPTION 'Customers' FORMAT APPLICATION_JSON\n"
    "  WSDATA page AS Integer OPTIONAL\n"
    "  WSMETHOD GET DESCRIPTION 'List' WSSYNTAX '/clientes' PATH '/clientes' PRODUCES APPLICATION_JSON\n"
    "  WSMETHOD GET one DESCRIPTION 'One' PATH '/clientes/{id}'\n"
    "  WSMETHOD POST DESCRIPTION 'Add' PATH '/clientes' CONSUMES APPLICATION_JSON RESPONSE Rsp\n"
    "END WSRESTFUL\n"
    "x := 1\n";

TEST(WebServices, RestBlockKeepsRoutesAsAnnotations) {
    EXPECT_EQ(dumpProgram(kRestService),
              "@WSRESTFUL() @DESCRIPTION(Customers) @FORMAT(APPLICATION_JSON) class Clientes { "
              "data page As Integer; "
              "@GET(/clientes) @DESCRIPTION(List) @WSSYNTAX(/clientes) @PRODUCES(APPLICATION_JSON) method GET(); "
              "@GET(/clientes/{id}) @DESCRIPTION(One) method GET_one(); "
              "@POST(/clientes) @DESCRIPTION(Add) @CONSUMES(APPLICATION_JSON) @RESPONSE(Rsp) method POST() }\n"
              "x := 1\n");
    auto p = parse(kRestService);
    ASSERT_TRUE(p.program) << p.error;
    const ast::ClassDecl& c = *p.program->classes[0];
    EXPECT_EQ(c.loc.string(), "t.prw:1:1");
    EXPECT_EQ(c.properties[0].loc.string(), "t.prw:2:10");
    // A line without a name of its own sits at WSMETHOD; a named one at its name.
    EXPECT_EQ(c.methods[0].loc.string(), "t.prw:3:3");
    EXPECT_EQ(c.methods[1].loc.string(), "t.prw:4:16");
}

TEST(WebServices, BlockForms) {
    expectPrograms({
        // WSDATA types: OF joins the element type whatever its case; OPTIONAL
        // is consumed only after AS.
        {"WSSTRUCT Item\nWSDATA codes AS Array Of String\nWSDATA n AS Numeric OPTIONAL\nENDWSSTRUCT\n",
         "@WSSTRUCT() class Item { data codes As Array of String; data n As Numeric }\n"},
        {"WSSTRUCT Item\nWSDATA a AS Array OF", "@WSSTRUCT() class Item { data a As Array of  }\n"},
        // WSDATA x OPTIONAL: OPTIONAL ends the block and is taken as its end.
        {"WSSTRUCT Item\nWSDATA x OPTIONAL\nWSDATA y\nENDWSSTRUCT\n",
         "@WSSTRUCT() class Item { data x }\nWSDATA\ny\nENDWSSTRUCT\n"},
        // DEFAULT likewise ends the block; the value is a top-level statement.
        {"WSSTRUCT Item\nWSDATA x AS String DEFAULT 'a'\n", "@WSSTRUCT() class Item { data x As String }\n\"a\"\n"},
        // Any end form closes any block; END and another word ends it too.
        {"WSSERVICE S\nWSMETHOD GetCli\nENDWSCLIENT\nx := 1\n", "@WSSERVICE() class S { method GetCli() }\nx := 1\n"},
        {"WSCLIENT S\nWSMETHOD m\nEND WSSTRUCT\nx := 1\n", "@WSCLIENT() class S { method m() }\nx := 1\n"},
        {"WSCLIENT S\nWSMETHOD m\nEND SEQUENCE\nx := 1\n", "@WSCLIENT() class S { method m() }\nx := 1\n"},
        // A block without an end runs to the end of the tokens.
        {"wsservice S namespace 'http://x'\nwsdata a", "@WSSERVICE() @NAMESPACE(http://x) class S { data a }\n"},
        // A verb alone on its line takes no name from the next line.
        {"WSRESTFUL R\nWSMETHOD GET\nWSMETHOD POST\nEND WSRESTFUL\n",
         "@WSRESTFUL() class R { @GET() method GET(); @POST() method POST() }\n"},
        // A PATH without a verb stays a clause of its own; TTALK takes a value.
        {"WSSERVICE S\nWSMETHOD m PATH '/m' TTALK 'v1'\nENDWSSERVICE\n",
         "@WSSERVICE() class S { @PATH(/m) @TTALK(v1) method m() }\n"},
        // Annotations written before a block go to it, first.
        {"@Version('2')\nWSSERVICE S\nENDWSSERVICE\n", "@Version(2) @WSSERVICE() class S {}\n"},
    });
}

TEST(WebServices, Implementations) {
    expectPrograms({
        {"WSMETHOD GetCliente WSRECEIVE cCod WSSEND oCli WSSERVICE Clientes\nx := 1\nReturn .T.\n",
         "@WSRECEIVE(cCod) @WSSEND(oCli) method Clientes:GetCliente() { x := 1 } return .T.\n"},
        {"WSMETHOD POST PATHPARAM id, cod QUERYPARAM page WSSERVICE Clientes\nReturn .T.\n",
         "@POST() @PATHPARAM(id,cod) @QUERYPARAM(page) method Clientes:POST() {} return .T.\n"},
        {"WSMETHOD GET clientes WSSERVICE Clientes\nReturn .T.\n",
         "@GET() method Clientes:GET_clientes() {} return .T.\n"},
        {"WSMETHOD x WSREST Foo\n", "method Foo:x() {}\n"},
        {"WSMETHOD x(a, b)\n", "method x(a, b) {}\n"},
        // Without verb and name: REST.
        {"WSMETHOD WSRECEIVE a WSSERVICE S\n", "@WSRECEIVE(a) method S:REST() {}\n"},
        // The clause order is fixed: a PATHPARAM after WSSEND begins the
        // body, and the class clause then opens a block.
        {"WSMETHOD m WSSEND a PATHPARAM id WSSERVICE S\n",
         "@WSSERVICE() class S {}\n@WSSEND(a) method m() { PATHPARAM; id }\n"},
        // An implementation ends the function before it.
        {"Function f()\nx := 1\nWSMETHOD m WSSERVICE S\n", "function f() { x := 1 }\nmethod S:m() {}\n"},
        {"Function f()\nx := 1\nwsstruct S\nendwsstruct\n", "function f() { x := 1 }\n@WSSTRUCT() class S {}\n"},
    });
}

TEST(WebServices, ImplementationJoinsItsDeclaration) {
    const std::string source = std::string(kRestService) +
                               "@Trace\nWSMETHOD GET one PATHPARAM id WSSERVICE clientes\nReturn .T.\n"
                               "WSMETHOD Post WSRECEIVE body WSSERVICE Clientes\nReturn .T.\n";
    auto p = parse(source);
    ASSERT_TRUE(p.program) << p.error;
    ASSERT_EQ(p.program->methods.size(), 2u);
    std::string impl;
    p.program->methods[0]->dumpTo(impl);
    // Service and method names join ignoring case; written annotations first.
    EXPECT_EQ(impl, "@Trace() @GET(/clientes/{id}) @DESCRIPTION(One) @PATHPARAM(id) method clientes:GET_one() {} "
                    "return .T.");
    impl.clear();
    p.program->methods[1]->dumpTo(impl);
    EXPECT_EQ(impl,
              "@POST(/clientes) @DESCRIPTION(Add) @CONSUMES(APPLICATION_JSON) @RESPONSE(Rsp) @WSRECEIVE(body) "
              "method Clientes:POST() {} return .T.");
    EXPECT_EQ(p.program->methods[1]->loc.string(), "t.prw:11:1");
}

TEST(WebServices, TwoImplementationsNeverReplaceEachOther) {
    // Different verbs, and one verb with different names, are different methods.
    auto p = parse("WSMETHOD GET WSSERVICE S\nReturn\nWSMETHOD POST WSSERVICE S\nReturn\n"
                   "WSMETHOD GET a WSSERVICE S\nReturn\nWSMETHOD GET WSSERVICE T\nReturn\n");
    ASSERT_TRUE(p.program) << p.error;
    EXPECT_EQ(p.program->methods.size(), 4u);
    EXPECT_EQ(parseError("WSMETHOD GET WSSERVICE S\nReturn .T.\nwsmethod get wsservice s\nReturn .F.\n"),
              "web-service method \"GET\" of \"s\" is implemented twice (first at t.prw:1:1) at t.prw:3:1");
    EXPECT_EQ(parseError("WSMETHOD Find WSSERVICE S\nWSMETHOD FIND WSSERVICE S\n"),
              "web-service method \"FIND\" of \"S\" is implemented twice (first at t.prw:1:1) at t.prw:2:1");
}

TEST(WebServices, Errors) {
    const Case cases[] = {
        // The block's and the class clause's names must be IDENT tokens.
        {"WSSERVICE Json\n", "expected 4, got 5 (\"Json\") at t.prw:1:11"},
        {"WSMETHOD m WSSERVICE 'S'\n", "expected 4, got 3 (\"S\") at t.prw:1:22"},
        {"WSMETHOD 'm' WSSERVICE S\n", "expected name, got 3 (\"m\") at t.prw:1:10"},
        {"WSRESTFUL R\nWSMETHOD GET PRODUCES 'x'\n", "expected name, got 3 (\"x\") at t.prw:2:23"},
        {"WSRESTFUL R DESCRIPTION\n", "unexpected token 0 (\"\") at t.prw:2:1"},
        {"WSMETHOD m PATHPARAM 1 WSSERVICE S\n", "expected name, got 2 (\"1\") at t.prw:1:22"},
        {"WSSTRUCT S\nWSDATA 'a'\n", "expected name, got 3 (\"a\") at t.prw:2:8"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(c.source), c.dump) << c.source;
}

}  // namespace
}  // namespace morlac::parser
