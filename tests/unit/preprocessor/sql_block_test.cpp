// Embedded SQL blocks and the report-query lines.
#include "pp_helpers.h"

namespace morlac::preprocessor {
namespace {

using pptest::linesOf;
using pptest::process;
using pptest::processLines;
using pptest::sourceLineCount;
using Lines = std::vector<std::string>;

TEST(SqlLine, Markers) {
    // The result is a string expression: plain parts become quoted texts, and an expression marker
    // closes the text, adds its call and opens the next, which leaves "" at an edge. Double quotes
    // turn into single ones so they cannot end the text. A marker that is not known vanishes with
    // both its percent signs, so "%a%b%c%" keeps b, while a single percent sign stays.
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"WHERE A1_COD = %exp:cCod% AND %notDel%",
         R"("WHERE A1_COD = " + __SqlExp(cCod) + " AND D_E_L_E_T_ = ' '")"},
        {"%Exp: x + 1 %", R"("" + __SqlExp(x + 1) + "")"},
        {"a %EXP% b", R"("a  b")"},
        {"a %exp:% b", R"("a " + __SqlExp() + " b")"},
        {"FROM %table:SA1% X WHERE %NOTDEL%", R"("FROM SA1 X WHERE D_E_L_E_T_ = ' '")"},
        {"F = %xfilial:SA1%", R"("F = " + __SqlLiteral(xFilial("SA1")) + "")"},
        {"ORDER BY %order:SA1,1% x", R"("ORDER BY  x")"},
        {"say \"hi\" 'x'", R"("say 'hi' 'x'")"},
        {"100% sure", R"("100% sure")"},
        {"%a%b%c%", R"("b")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) EXPECT_EQ(sqlLineToExpr(c.line), c.expected) << c.line;
}

TEST(SqlBlock, LinesJoinedWithBlanksAndKeptInPlace) {
    // SA1 is also a define here, to show that the block's text escapes replacement, both in the
    // table marker and in the expression.
    const std::string src =
        "#define SA1 XXX\n"
        "BeginSql Alias QRY\n"
        "  SELECT A1_COD\n"
        "\n"
        "  FROM %table:SA1% // SA1 #define\n"
        "WHERE x = %exp:SA1%\n"
        "EndSql trailing words\n"
        "x";
    Preprocessor pp;
    Output out = process(pp, src);
    // The first SQL line goes in as it is and later ones get one blank in front, so that words on
    // neighbouring lines don't run together: two blanks of indent before FROM become three. An
    // empty line adds nothing but keeps its place.
    EXPECT_EQ(linesOf(out.text), (Lines{
                                     "",
                                     R"(__sql1 := "")",
                                     R"(__sql1 += "  SELECT A1_COD")",
                                     "",
                                     R"(__sql1 += "   FROM SA1")",
                                     R"(__sql1 += " WHERE x = " + __SqlExp(SA1) + "")",  // no define inside a block
                                     "__SqlArea(QRY, __sql1)",
                                     "x",
                                 }));
    // The size check comes first because the loop reads the map entries one by one.
    ASSERT_EQ(out.lineMap.lines.size(), sourceLineCount(src));
    for (size_t k = 0; k < out.lineMap.lines.size(); ++k) EXPECT_EQ(out.lineMap.lines[k].line, int(k + 1));
}

TEST(SqlBlock, AliasForms) {
    // aliasLine is what the ENDSQL line becomes. A bare alias is passed on as an expression and a
    // quoted one as a text in double quotes. With no alias, an unclosed quote or another word in
    // place of ALIAS, that line is empty.
    struct Case {
        const char* first;
        const char* aliasLine;
    } cases[] = {
        {"BEGINSQL ALIAS cQry", "__SqlArea(cQry, __sql1)"},
        {"beginsql alias \"QRY\"", "__SqlArea(\"QRY\", __sql1)"},
        {"BeginSQL Alias 'QRY'", "__SqlArea(\"QRY\", __sql1)"},
        {"BEGINSQL", ""},
        {"BEGINSQL\tALIAS\tT1", "__SqlArea(T1, __sql1)"},
        {"BEGINSQL ALIAS \"QRY", ""},
        {"BEGINSQL XALIAS Q", ""},
    };
    // The body has only blank lines, which add no text to the variable, so the cases differ in
    // their last line alone.
    for (const Case& c : cases)
        EXPECT_EQ(processLines(std::string(c.first) + "\n\n  \nENDSQL"),
                  (Lines{R"(__sql1 := "")", "", "", c.aliasLine}))
            << c.first;
}

TEST(SqlBlock, UnclosedBlockKeepsAliasOnItsLastLine) {
    // No ENDSQL line is there to carry the call, so it follows the last line's code after a ";".
    EXPECT_EQ(processLines("BEGINSQL ALIAS Q\nSELECT 1"), (Lines{R"(__sql1 := "")", R"(__sql1 += "SELECT 1" ; __SqlArea(Q, __sql1))"}));
    // The final line break makes an empty last line, and the call stands there by itself.
    EXPECT_EQ(processLines("BEGINSQL ALIAS Q\nSELECT 1\n"), (Lines{R"(__sql1 := "")", R"(__sql1 += "SELECT 1")", "__SqlArea(Q, __sql1)"}));
    EXPECT_EQ(processLines("BEGINSQL ALIAS Q"), (Lines{R"(__sql1 := "" ; __SqlArea(Q, __sql1))"}));
    // ENDSQLX does not end the block and is taken as SQL, as is the line after it. Without an
    // alias no call is added.
    EXPECT_EQ(processLines("BEGINSQL\nSELECT 1\nENDSQLX\nmore"),
              (Lines{R"(__sql1 := "")", R"(__sql1 += "SELECT 1")", R"(__sql1 += " ENDSQLX")", R"(__sql1 += " more")"}));
}

// COLUMN lines are the area's field conversions, applied after the query
// opens; "//" lines and "//" at a line's end (outside quoted texts) are the
// program's comments. None reaches the SQL, and every line keeps its place.
TEST(SqlBlock, ColumnAndCommentLinesAreNoSql) {
    // The conversions are put on the ENDSQL line, after the call that opens the area, and in the
    // order of the COLUMN lines. Date, Logical, Numeric and Character give "D", "L", "N" and "C",
    // followed by the size and decimals if written; "numeric( 12 , 2 )" gives "N", 12, 2. Field
    // names keep their case. The SELECT is the first SQL line despite the lines before it, so it
    // gets no joining blank.
    EXPECT_EQ(processLines("BeginSql Alias cAl\n"
                           "  // open titles\n"
                           "  Column E1_VENCTO As Date\n"
                           "\tcolumn e1_valor as numeric( 12 , 2 )\n"
                           "  COLUMN E1_PAGO AS LOGICAL\n"
                           "  Column E1_QTD As Numeric(5)\n"
                           "  Column E1_HIST As Character(30)\n"
                           "  SELECT E1_VENCTO // the program's comment, not SQL\n"
                           "  FROM SE1 WHERE E1_HIST <> 'http://x' AND E1_OBS <> '//' //\t'not' \"a quote\"\n"
                           "EndSql"),
              (Lines{R"(__sql1 := "")", "", "", "", "", "", "", R"(__sql1 += "  SELECT E1_VENCTO")",
                     R"(__sql1 += "   FROM SE1 WHERE E1_HIST <> 'http://x' AND E1_OBS <> '//'")",
                     R"(__SqlArea(cAl, __sql1) ; TCSetField(cAl, "E1_VENCTO", "D") ; TCSetField(cAl, "e1_valor", "N", 12, 2))"
                     R"( ; TCSetField(cAl, "E1_PAGO", "L") ; TCSetField(cAl, "E1_QTD", "N", 5))"
                     R"( ; TCSetField(cAl, "E1_HIST", "C", 30))"}));
    // Lines that only look like one stay SQL.
    for (const char* line : {"Column X As Date(8)", "Column X As Numeric", "Column X As Money", "Column X",
                             "COLUMNS X AS DATE", "Column X As Date extra"})
        EXPECT_EQ(processLines(std::string("BEGINSQL ALIAS Q\n") + line + "\nENDSQL"),
                  (Lines{R"(__sql1 := "")", "__sql1 += \"" + std::string(line) + "\"", "__SqlArea(Q, __sql1)"}));
    // Without an alias there is no area to convert: the lines just go.
    EXPECT_EQ(processLines("BEGINSQL\nColumn X As Date\n// note\nSELECT 1\nENDSQL"),
              (Lines{R"(__sql1 := "")", "", "", R"(__sql1 += "SELECT 1")", ""}));
}

TEST(SqlBlock, WhereBlocksStart) {
    // Inside a block comment the word starts nothing, so the three lines come out as they went in.
    EXPECT_EQ(processLines("/*\nBEGINSQL\n*/"), (Lines{"/*", "BEGINSQL", "*/"}));
    EXPECT_EQ(processLines("BEGINSQLX a\nENDSQL"), (Lines{"BEGINSQLX a", "ENDSQL"}));
    // The number goes up with each block, so a second block in the same text builds its own
    // variable.
    EXPECT_EQ(processLines("BEGINSQL\nENDSQL\nBEGINSQL\nENDSQL"),
              (Lines{R"(__sql1 := "")", "", R"(__sql2 := "")", ""}));
}

TEST(SqlBlock, RenderCountsLines) {
    Preprocessor pp;
    // The count is raised before it is used: starting from 4, the block is named __sql5 and the
    // count stays at 5. The carriage return at the end of "a\r" is dropped.
    pp.sqlBlockCount = 4;
    std::vector<std::string_view> body{"a\r", "", "b"};
    EXPECT_EQ(pp.renderSqlBlock("Q", body, true),
              "__sql5 := \"\"\n__sql5 += \"a\"\n\n__sql5 += \" b\"\n__SqlArea(Q, __sql5)\n");
    EXPECT_EQ(pp.sqlBlockCount, 5);
}

TEST(ReportQuery, LinesAreBlanked) {
    // The words match in any case and with any run of blanks or tabs between them, and a name may
    // follow. QUERYX is a different word, so that line stays.
    EXPECT_EQ(processLines("begin  Report\tquery oSec\nEND REPORT QUERY\nEND REPORT QUERYX\nEndIf"),
              (Lines{"", "", "END REPORT QUERYX", "EndIf"}));
}

}  // namespace
}  // namespace morlac::preprocessor
