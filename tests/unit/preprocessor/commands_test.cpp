// Command and translate rules: compiling, matching, expanding and rewriting.

#include "pp_helpers.h"

namespace morlac::preprocessor {
namespace {

using pptest::linesOf;
using pptest::process;
using pptest::processLines;
using Lines = std::vector<std::string>;

// The last line of the output of rules followed by one source line.
std::string rewrite(std::string_view rules, std::string_view line) {
    Lines lines = processLines(std::string(rules) + "\n" + std::string(line));
    return lines.empty() ? std::string() : lines.back();
}

std::vector<std::string> texts(const std::vector<RuleToken>& tokens) {
    std::vector<std::string> out;
    for (const RuleToken& t : tokens) out.emplace_back(t.text);
    return out;
}

TEST(RuleTokens, TokenizeAndJoin) {
    auto tokens = tokenizeLine("a:=b->c ++ 'x y'\"q\" != <= <> ção\t+-1 \"open");
    EXPECT_EQ(texts(tokens), (Lines{"a", ":=", "b", "->", "c", "++", "'x y'", "\"q\"", "!", "=", "<=",
                                    "<>", "ção", "+", "-", "1", "\"open"}));
    EXPECT_FALSE(tokens[1].spaceBefore);
    EXPECT_TRUE(tokens[5].spaceBefore);
    EXPECT_TRUE(tokens[13].spaceBefore);  // after the tab
    EXPECT_EQ(joinTokens(tokens), "a:=b->c ++ 'x y'\"q\" != <= <> ção +-1 \"open");
    // Two word tokens always get a blank between them.
    EXPECT_EQ(joinTokens(std::vector<RuleToken>{{"Return", false}, {"ção", false}, {"(", false}}),
              "Return ção(");
}

TEST(RulePatterns, Compile) {
    auto pattern = compilePattern("SET <x,...> [TO <y:ON,OFF, >] [<z: A , B>] <w:> lit]> <open");
    ASSERT_EQ(pattern.size(), 8u);
    EXPECT_EQ(pattern[0].kind, PatTokenKind::Literal);
    EXPECT_EQ(pattern[1].name, "x");
    EXPECT_TRUE(pattern[1].isList);
    EXPECT_EQ(pattern[2].kind, PatTokenKind::Optional);
    EXPECT_EQ(pattern[2].sub.size(), 2u);
    EXPECT_EQ(pattern[2].sub[1].flagLits, (Lines{"ON", "OFF"}));
    EXPECT_TRUE(pattern[2].flagName.empty());
    EXPECT_EQ(pattern[3].flagName, "z");
    EXPECT_EQ(pattern[3].flagLits, (Lines{"A", "B"}));
    EXPECT_EQ(pattern[4].name, "w");  // no words: an ordinary marker
    EXPECT_TRUE(pattern[4].flagLits.empty());
    // A literal word is cut into rule tokens; "<open" has no ">": the rest is ignored.
    EXPECT_EQ(pattern[5].text, "lit");
    EXPECT_EQ(pattern[6].text, "]");
    EXPECT_EQ(pattern[7].text, ">");
    auto dotted = compilePattern(".Name Foo( ->x");
    std::vector<std::string> words;
    for (const PatToken& el : dotted) words.push_back(el.text);
    EXPECT_EQ(words, (Lines{".", "Name", "Foo", "(", "->", "x"}));

    EXPECT_EQ(compileMarker(" a ").name, " a ");
    EXPECT_FALSE(parseCommandDef("FOO BAR").has_value());
    EXPECT_FALSE(parseCommandDef(" ; => x").has_value());
    EXPECT_FALSE(parseCommandDef("<open => x").has_value());
    auto rule = parseCommandDef("FOO <x> ; => \"=>\" <x>");
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->pattern.size(), 2u);
    EXPECT_EQ(rule->result, "\"=>\" <x>");
}

TEST(RulePatterns, UnclosedAndDeepGroupsAreSafe) {
    auto group = compilePattern("CMD [TO <x>");  // runs to the character before the last
    ASSERT_EQ(group.size(), 2u);
    ASSERT_EQ(group[1].sub.size(), 1u);
    EXPECT_EQ(group[1].sub[0].text, "TO");
    std::string deep = "A " + std::string(200000, '[') + "x" + std::string(200000, ']');
    EXPECT_FALSE(compilePattern(deep).empty());
    std::string unclosed = "A " + std::string(200000, '[');
    EXPECT_EQ(compilePattern(unclosed).size(), 1u);
    MarkerValues values{{"x", "1"}};
    EXPECT_FALSE(expandResultSeg(std::string(200000, '[') + "<x>", values, {}).text.empty());
    EXPECT_EQ(expandResultSeg(std::string(100000, '<') + "x", values, {}).text.size(), 100001u);
}

TEST(RuleMatching, WorkedExample) {
    const char* rule = "#command MSGBOX <msg> [TITLE <title>] => MsgInfo(<msg>[, <title>])";
    EXPECT_EQ(rewrite(rule, "   msgbox 'Hello' + cName title 'Greeting'"),
              "   MsgInfo('Hello' + cName, 'Greeting')");
    EXPECT_EQ(rewrite(rule, "msgbox 'Hi'"), "MsgInfo('Hi')");
}

struct RewriteCase {
    const char* rules;
    const char* line;
    const char* expected;
};

void expectRewrites(std::initializer_list<RewriteCase> cases) {
    for (const RewriteCase& c : cases) EXPECT_EQ(rewrite(c.rules, c.line), c.expected) << c.rules << " | " << c.line;
}

TEST(RuleMatching, Cases) {
    expectRewrites({
        // literals ignore case; a word glued to "(" is two tokens, in the
        // pattern as in the line
        {"#xcommand CLEAR SCREEN => Cls()", "clear Screen", "Cls()"},
        {"#xcommand FOO( => bar", "FOO (", "bar"},
        // a trailing marker stops at ";" and the rest follows
        {"#xcommand CMD <x> => F(<x>)", "CMD a + b ; c := 1", "F(a + b) ; c := 1"},
        // an empty marker
        {"#xcommand OPEN <x> CLOSE => call(<x>)", "OPEN CLOSE", "call()"},
        // optional groups in any order
        {"#xcommand CMD <a> [TO <b>] [FROM <c>] => f(<a>,<b>,<c>)", "CMD x FROM z TO y", "f(x,y,z)"},
        {"#xcommand CMD <a> [TO <b>] [FROM <c>] => f(<a>[,<b>][,<c>])", "CMD x", "f(x)"},
        // restricted markers: one token, any case, kept as written
        {"#xcommand SET DELETED <v:ON,OFF> => SetDel(<v>)", "set deleted On", "SetDel(On)"},
        {"#xcommand SET DELETED <v:ON,OFF> => SetDel(<v>)", "set deleted maybe", "set deleted maybe"},
        // list marker
        {"#xcommand ARR <x,...> => {<x>}", "ARR a, b, c", "{a, b, c}"},
        // flag groups
        {"#xcommand USE <f> [<ex:EXCLUSIVE>] => DbUse(<f>, <.ex.>, <ex>)", "USE t exclusive", "DbUse(t, .T., exclusive)"},
        {"#xcommand USE <f> [<ex:EXCLUSIVE>] => DbUse(<f>, <.ex.>, <ex>)", "USE t", "DbUse(t, .F., )"},
        // code block and string results
        {"#xcommand ON <k> DO <a> => SetKey(<k>, <{a}>)", "ON 5 DO Run()", "SetKey(5, {|| Run()})"},
        {"#xcommand ON <k> [DO <a>] => SetKey(<k>, <{a}>)", "ON 5", "SetKey(5, NIL)"},
        {"#xcommand NAME <n> => Q(<\"n\">)", "NAME abc", "Q(\"abc\")"},
        // last defined wins
        {"#xcommand FOO <x> => first(<x>)\n#xcommand FOO <x> => second(<x>)", "FOO 1", "second(1)"},
        // a rewritten line loses its comment; a comment line is never rewritten
        {"#xcommand FOO <x> => f(<x>)", "FOO 1 // note", "f(1)"},
        {"#xcommand FOO <x> => f(<x>)", "// FOO 1", "// FOO 1"},
        // the source's blanks are kept; words never glue
        {"#xtranslate RETORNA => Return", "RETORNA ção", "Return ção"},
        {"#xtranslate CALC <x> => (<x>)", "CALC x - -1", "(x - -1)"},
        {"#xtranslate NEG => -", "NEG -1", "- -1"},
        {"#xtranslate NEG => -", "NEG-1", "--1"},
        // text outside ASCII passes through
        {"#xcommand SAY <x> => QOut(<x>)", "SAY \"ação\" + ñ", "QOut(\"ação\" + ñ)"},
        // "<" without ">" in a template is copied; "<>" expands to nothing
        {"#xcommand LT <x> => (<x> < 5", "LT a", "(a < 5"},
        {"#xcommand NE <x> => (<x> <> 5)", "NE a", "(a  5)"},
        // escaped brackets and segments without markers
        {"#xcommand IDX <x> => a\\[<x>\\][ + 1]", "IDX 2", "a[2] + 1"},
        // marker values feed a rule matching the expanded parts
        {"#xcommand TWO <x> => ONE <x> ; ONE <x>\n#xcommand ONE <x> => f(<x>)", "TWO 1", "f(1) ; f(1)"},
        // a pattern starting with a marker
        {"#xtranslate <a> IS NIL => (<a> == NIL)", "x IS NIL", "(x == NIL)"},
    });
}

TEST(RuleMatching, TranslateRulesMatchAtAnyToken) {
    expectRewrites({
        {"#xtranslate ColPrice => 2", "  x := a[ColPrice]", "  x := a[2]"},
        {"#translate ColPrice => 2", "x := a[colprice] + b[n][COLPRICE]", "x := a[2] + b[n][2]"},
        {"#xtranslate .Name => 1", "x := a[n, .Name]", "x := a[n, 1]"},
        {"#xtranslate Twice(<x>) => (<x> * 2)", "y := Twice(a) + Twice( b+1 )", "y := (a * 2) + (b+1 * 2)"},
        // never inside a string or a comment; a rewritten line loses its comment
        {"#xtranslate ColPrice => 2", "x := \"ColPrice\" + ColPrice // ColPrice", "x := \"ColPrice\" + 2"},
        // words stay apart, other tokens keep the source's spacing
        {"#xtranslate NAME => cName", "x:=NAME+y", "x:=cName+y"},
        {"#xtranslate EMPTY =>", "f(a, EMPTY)", "f(a,)"},
        // the last defined rule wins at a token
        {"#xtranslate K => 1\n#xtranslate K => 2", "x := K", "x := 2"},
        // results are translated again, and command rules see the new line
        {"#xtranslate A1 => A2\n#xtranslate A2 => 7", "x := A1 + A2", "x := 7 + 7"},
        {"#xcommand SHOW <x> => Out(<x>)\n#xtranslate NUM => 5", "SHOW NUM", "Out(5)"},
        // command rules match only at the start
        {"#xcommand SHOW <x> => Out(<x>)", "x := 1 + SHOW", "x := 1 + SHOW"},
        // a translate rule that starts with a marker matches only at the start
        {"#xtranslate <a> IS NIL => (<a> == NIL)", "If x IS NIL", "(If x == NIL)"},
    });

    // Every occurrence in a long line is replaced: the re-application limit
    // counts rewrites of rewrites, not occurrences.
    std::string line = "x := {", expected = "x := {";
    for (int k = 0; k < 50; ++k) {
        line += std::string(k ? ", " : "") + "ColPrice";
        expected += std::string(k ? ", " : "") + "2";
    }
    EXPECT_EQ(rewrite("#xtranslate ColPrice => 2", line + "}"), expected + "}");
    // A result that holds its own rule is translated again up to the limit.
    EXPECT_EQ(rewrite("#xtranslate Foo => Foo+1", "x := Foo"), "x := Foo+1+1+1+1+1+1+1+1+1");
}

TEST(RuleMatching, ManyTranslateRulesLeaveOtherLinesAlone) {
    std::string rules;
    for (int k = 0; k < 500; ++k) rules += "#xtranslate Col" + std::to_string(k) + " => " + std::to_string(k) + "\n";
    EXPECT_EQ(rewrite(rules, "x := Col1 + col499 + Col500 + \"Col7\""), "x := 1 + 499 + Col500 + \"Col7\"");
    EXPECT_EQ(rewrite(rules, "  y := Foo(a, b) // Col3"), "  y := Foo(a, b) // Col3");
}

TEST(RuleMatching, ReapplicationStopsAfterNineDepths) {
    EXPECT_EQ(rewrite("#xcommand INC <x> => INC <x>I", "INC a"), "INC aIIIIIIIII");
}

TEST(RuleMatching, ContinuationJoinsOnlyWhenARuleApplies) {
    EXPECT_EQ(processLines("#xcommand FOO <x> => f(<x>)\nFOO a ;\n  b\nBAR a ;\n  b"),
              (Lines{"", "f(a b)", "", "BAR a ;", "  b"}));
    EXPECT_EQ(processLines("#xcommand FOO <x> ;\n   => f(<x>) // c;\nFOO 1"), (Lines{"", "", "f(1)"}));
}

TEST(RuleMatching, DefinesApplyAfterRules) {
    EXPECT_EQ(processLines("#define N 3\n#xcommand TIMES <x> => Repeat(<x>, N)\nTIMES N"),
              (Lines{"", "", "Repeat(3, 3)"}));
}

TEST(RuleMatching, GrowingLinesFail) {
    const char* growers[] = {
        "#xcommand G <x> => G <x>;G <x>;G <x>;G <x>;G <x>",
        "#xcommand G <x> => G <x><x><x><x><x><x><x><x><x><x>",
    };
    for (const char* rule : growers) {
        Preprocessor pp;
        auto result = pp.processFile(std::string(rule) + "\nx\nG abcdefgh", "grow.prw");
        ASSERT_FALSE(result.ok()) << rule;
        EXPECT_EQ(result.error().message(), "line grows without end while applying command rules at grow.prw:3");
    }
    Preprocessor pp;
    auto result = pp.processFile("#xtranslate G => {G, G, G, G, G}\nx := G", "grow.prw");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "line grows without end while applying command rules at grow.prw:2");
}

TEST(RuleMatching, ApplyDirectly) {
    Preprocessor pp;
    pp.rules.push_back(*parseCommandDef("FOO <x> => f(<x>)"));
    auto result = pp.applyCommandRulesDepth("  foo 1 // c", 0);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "  f(1)");
    EXPECT_EQ(pp.applyCommandRulesDepth("foo 1", 9).value(), "foo 1");
    EXPECT_EQ(pp.applyCommandRulesDepth("bar 1 // c", 0).value(), "bar 1 // c");
}

TEST(RuleExpansion, MarkersAndSegments) {
    MarkerValues values{{"a", "x"}, {"e", ""}};
    MarkerFlags flags{{"f", true}};
    EXPECT_EQ(expandMarkerResult(".a.", values, flags), ".T.");
    EXPECT_EQ(expandMarkerResult("..e..", values, flags), ".F.");
    EXPECT_EQ(expandMarkerResult(".f.", values, flags), ".T.");
    EXPECT_EQ(expandMarkerResult("{a}", values, flags), "{|| x}");
    EXPECT_EQ(expandMarkerResult("\"\"a\"", values, flags), "\"x\"");
    EXPECT_EQ(expandMarkerResult("missing", values, flags), "");
    EXPECT_EQ(markerBaseName(" .{\"a\"}. "), "a");

    auto seg = expandResultSeg("f([<e>][, <a>][x])", values, flags);
    EXPECT_EQ(seg.text, "f(, xx)");
    EXPECT_TRUE(seg.hasMarkers);
    EXPECT_TRUE(seg.hasNonEmpty);
    EXPECT_EQ(expandResultSeg("g([<e>[<a>]])", values, flags).text, "g(x)");
    EXPECT_EQ(expandResultSeg("h[<e>", values, flags).text, "h<e");  // unclosed: drops the last byte
}

TEST(RuleSplitting, TopSemicolons) {
    auto parts = splitTopSemicolons("a; 'b;c' ;\"d;\";");
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), (Lines{"a", " 'b;c' ", "\"d;\"", ""}));
    EXPECT_EQ(cutLineComment("a := \"//\" // c"), "a := \"//\" ");
}

TEST(RuleMatching, NestedGroupsStayBounded) {
    // Each level's first group fails after trying the level below, and is
    // tried again after its sibling matched: without a bound, 2^30 attempts.
    std::string run = "[B]";
    for (int k = 0; k < 30; ++k) run = "[<m" + std::to_string(k) + "> " + run + " Z] [B]";
    std::string line = "A";
    for (int k = 0; k < 40; ++k) line += " B";
    (void)rewrite("#xcommand A " + run + " => done", line);  // finishes only with the bound
}

TEST(RuleMatching, RandomRulesNeverHang) {
    const char alphabet[] = "ab <>[]:,.;\"'{}=\\";
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16);
    };
    for (int round = 0; round < 300; ++round) {
        std::string src = round % 2 ? "#xcommand " : "#xtranslate ";
        for (int k = 0, n = int(next() % 24); k < n; ++k) src += alphabet[next() % (sizeof alphabet - 1)];
        src += " => ";
        for (int k = 0, n = int(next() % 24); k < n; ++k) src += alphabet[next() % (sizeof alphabet - 1)];
        src += "\n";
        for (int k = 0, n = int(next() % 30); k < n; ++k) src += alphabet[next() % (sizeof alphabet - 1)];
        Preprocessor pp;
        auto result = pp.processFile(src, "r.prw");
        if (result.ok()) {
            EXPECT_EQ(result->lineMap.lines.size(), 2u) << src;
        }
    }
}

}  // namespace
}  // namespace morlac::preprocessor
