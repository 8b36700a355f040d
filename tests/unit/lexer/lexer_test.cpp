// Lexer tests: token kinds, values and positions rendered as compact strings.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace morlac::lexer {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// This is 10 * 1024 * 1024 and must match the lexer's own cap. The same number stands as text in
// the message StringLengthCap expects, so the two change together.
constexpr size_t kMaxString = 10485760;

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Kinds whose value tells more than the kind itself.
bool showsValue(TokenType type) {
    // Identifiers, keywords, numbers, strings, dot literals and directives are not named here, so
    // they get their value shown through the two number ranges. Inserting or moving a kind in
    // TokenType shifts these ranges and changes the strings expected all over this file.
    int n = kindNumber(type);
    return (n >= 2 && n <= 8) || (n >= 46 && n <= 57) || type == TokenType::NE ||
           type == TokenType::ASSIGN || type == TokenType::POWER || type == TokenType::LOGICAL_AND ||
           type == TokenType::LOGICAL_OR || type == TokenType::LOGICAL_NOT;
}

// Each level adds to the one before: Positions appends @line:col to a token, and Files puts the
// file name ahead of the line.
enum class Show { Kinds, Positions, Files };

// With Positions, the source "ab" renders as IDENT(ab)@1:1 EOF@1:3. Tokens are joined by one
// blank, so the blanks inside string values are the only others.
std::string render(const std::vector<Token>& tokens, Show show) {
    std::string out;
    for (const Token& token : tokens) {
        if (!out.empty()) out += ' ';
        out += kindName(token.type);
        if (showsValue(token.type)) {
            out += '(';
            out += escape(token.value);
            out += ')';
        }
        if (show == Show::Kinds) continue;
        out += '@';
        if (show == Show::Files) {
            out += token.fileName;
            out += ':';
        }
        out += std::to_string(token.line);
        out += ':';
        out += std::to_string(token.col);
    }
    return out;
}

// A failure comes back as text starting with "error: ", so a single EXPECT_EQ covers sources that
// lex and sources that do not. The name t.prw shows up in positions only where no line map
// replaces it.
std::string lex(std::string_view source, Show show = Show::Kinds,
                const support::LineMap* lineMap = nullptr) {
    auto result = tokenize(source, "t.prw", lineMap);
    if (!result.ok()) return "error: " + result.error().message();
    return render(result.value(), show);
}

std::string lexAt(std::string_view source) { return lex(source, Show::Positions); }

struct Case {
    std::string_view source;
    std::string_view expected;
};

// EXPECT rather than ASSERT lets the rest of a table run after a mismatch. The source is escaped
// in the message because many cases hold line ends.
void expectAll(std::initializer_list<Case> cases, Show show = Show::Kinds) {
    for (const Case& c : cases) EXPECT_EQ(lex(c.source, show), c.expected) << "source: " << escape(c.source);
}

// A NEWLINE stands at its line feed, so in "a\r\nb" the carriage return takes column 2 and the
// token gets column 3. EOF stands one past the last byte.
TEST(LexerTest, PositionsOfLayoutTokens) {
    expectAll({
        {"", "EOF@1:1"},
        {"ab", "IDENT(ab)@1:1 EOF@1:3"},
        {"a\n", "IDENT(a)@1:1 NEWLINE@1:2 EOF@2:1"},
        {"a\n\nb", "IDENT(a)@1:1 NEWLINE@1:2 NEWLINE@2:1 IDENT(b)@3:1 EOF@3:2"},
        {"a\r\nb", "IDENT(a)@1:1 NEWLINE@1:3 IDENT(b)@2:1 EOF@2:2"},
    }, Show::Positions);
}

TEST(LexerTest, ColumnsCountBytes) {
    // A tab is one column; each byte of a multi-byte letter is one.
    EXPECT_EQ(lexAt("\tção x"), "IDENT(ção)@1:2 IDENT(x)@1:8 EOF@1:9");
    // The UTF-8 no-break space and a lone 0xA0 byte are blanks that end a name.
    EXPECT_EQ(lexAt("a\xC2\xA0" "b"), "IDENT(a)@1:1 IDENT(b)@1:4 EOF@1:5");
    // The literal is split because a hex escape takes all the hex digits that follow, and b is
    // one.
    EXPECT_EQ(lexAt("a\xA0" "b"), "IDENT(a)@1:1 IDENT(b)@1:3 EOF@1:4");
    EXPECT_EQ(lexAt("\xC2\xA0\xC3\xA7" "a1"), "IDENT(\xC3\xA7" "a1)@1:3 EOF@1:7");
}

// A word has to match as a whole, so Public_Mod2 is an identifier. ENDFOR and True are not in the
// keyword table either. NIL as a plain word is a keyword that keeps its spelling, while .nil.
// becomes a literal with its value in upper case.
TEST(LexerTest, KeywordsIgnoreCaseAndKeepTheirText) {
    expectAll({
        {"if If IF", "KEYWORD(if) KEYWORD(If) KEYWORD(IF) EOF"},
        {"EndIf ENDFOR True", "KEYWORD(EndIf) IDENT(ENDFOR) IDENT(True) EOF"},
        {"PUBLIC_MOD Public_Mod2", "KEYWORD(PUBLIC_MOD) IDENT(Public_Mod2) EOF"},
        {"user namespace EndInterface EndInterfaces", "KEYWORD(user) KEYWORD(namespace) KEYWORD(EndInterface) IDENT(EndInterfaces) EOF"},
        {"and Or NOT var varname", "KEYWORD(and) KEYWORD(Or) KEYWORD(NOT) IDENT(var) KEYWORD(varname) EOF"},
        {"NIL .nil.", "KEYWORD(NIL) NIL(.NIL.) EOF"},
        {"_x x_1 WSMETHOD", "IDENT(_x) IDENT(x_1) IDENT(WSMETHOD) EOF"},
        // Unicode upper-casing turns a dotless i into I.
        {"\xC4\xB1" "f \xC3\xA7" "ase", "KEYWORD(\xC4\xB1" "f) IDENT(\xC3\xA7" "ase) EOF"},
    });
}

TEST(LexerTest, EveryKeywordIsFound) {
    const std::string_view words[] = {
        "USER", "FUNCTION", "STATIC", "PROCEDURE", "RETURN", "MAIN", "IF", "ELSEIF", "ELSE", "ENDIF",
        "FOR", "TO", "STEP", "NEXT", "WHILE", "ENDDO", "END", "DO", "CASE", "ENDCASE", "OTHERWISE",
        "EXIT", "LOOP", "BREAK", "CONTINUE", "BEGIN", "SEQUENCE", "RECOVER", "USING", "TRY", "CATCH",
        "FINALLY", "ENDTRY", "THROW", "LOCAL", "PRIVATE", "PUBLIC", "GLOBAL", "PARAMETERS", "PARAMETER",
        "DEFAULT", "CLASS", "ENDCLASS", "DATA", "METHOD", "CONSTRUCTOR", "FROM", "AS", "PUBLIC_MOD",
        "PRIVATE_MOD", "PROTECTED", "SELF", "OPERATOR", "INTERFACE", "ENDINTERFACE", "IMPLEMENTS", "NIL",
        "VARIANT", "VARIADIC", "JSON", "INTEGER", "DOUBLE", "DECIMAL", "CHARACTER", "NUMERIC", "LOGICAL",
        "DATE", "ARRAY", "OBJECT", "MEMO", "FIXED", "UNDEFINED", "AND", "OR", "NOT", "IN", "IS", "OF",
        "ON", "THREAD", "JOB", "EXPORT", "ENUM", "ENDENUM", "REST", "GET", "POST", "PUT", "DELETE",
        "PATCH", "SAY", "SIZE", "PIXEL", "COORD", "TITLE", "ACTION", "WHEN", "VALID", "UPDATE", "READ",
        "ADD", "ACTIVATE", "WINDOW", "DIALOG", "BUTTON", "SBUTTON", "MENU", "MENUITEM", "BROWSE",
        "REPORT", "SECTION", "PANEL", "BLOCK", "VARNAME", "INCLUDE", "TRANSLATE", "COMMAND", "UNDEFINE",
        "IFDEF", "IFNDEF", "NAMESPACE",
    };
    // Guards this list against a word lost in an edit. A keyword added to the lexer does not fail
    // here, so the list and the count have to be extended by hand.
    ASSERT_EQ(std::size(words), 121u);
    for (std::string_view word : words) {
        std::string lower;
        for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The second word, one letter longer, shows that a keyword followed by more letters is not
        // cut short. It relies on no keyword being another one plus x.
        EXPECT_EQ(lex(lower + " " + lower + "x"), "KEYWORD(" + lower + ") IDENT(" + lower + "x) EOF");
    }
}

// The lexer's test on words as written agrees with the upper-case table on
// every keyword and on words one letter away from one (same length and
// outer letters included), in any case.
TEST(LexerTest, KeywordTestOnWordsAsWritten) {
    // Each position of each base word takes 15 characters in turn. IF alone gives 30 words, among
    // them IF itself and the other keywords OF, IN and IS, so both answers of the test get
    // exercised.
    std::vector<std::string> words;
    for (std::string_view base : {"FUNCTION", "ENDIF", "IF", "NIL", "PUBLIC_MOD", "SIZE", "SAY", "NEXT",
                                  "ENDINTERFACE", "DO", "AS", "TO", "OF", "ON", "OR", "IN", "IS"}) {
        for (size_t i = 0; i < base.size(); ++i)
            for (char c : std::string_view("ABEFINOSTXZ_09a")) {
                std::string word(base);
                word[i] = c;
                words.push_back(word);
            }
    }
    // The word is copied because it is lowered in place further down. The variable upper stays
    // right for both checks, as lowering does not change a word's upper-case form. isKeyword gets
    // the upper-case form and isAsciiKeyword the word as it stands.
    for (std::string word : words) {
        std::string upper;
        for (char c : word) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(isAsciiKeyword(word), isKeyword(upper)) << word;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(isAsciiKeyword(word), isKeyword(upper)) << word;
    }
}

// Operators are read left to right, the longest known one first: a-->b gives DECREMENT and GT,
// never MINUS and ARROW. There are no tokens for +=, =< or =>, so each splits in two, and === is
// EQ followed by ASSIGN. A # in the middle of a line means not equal; at the start of a statement
// it opens a directive.
TEST(LexerTest, Operators) {
    expectAll({
        {"a <> b a # b a != b", "IDENT(a) NE(<>) IDENT(b) IDENT(a) NE(#) IDENT(b) IDENT(a) NE(!=) IDENT(b) EOF"},
        {"x := 1", "IDENT(x) ASSIGN(:=) NUMBER(1) EOF"},
        {"x = 1", "IDENT(x) ASSIGN(=) NUMBER(1) EOF"},
        {"2 ** 3 ^ 4", "NUMBER(2) POWER(**) NUMBER(3) POWER(^) NUMBER(4) EOF"},
        {"x += 1", "IDENT(x) PLUS ASSIGN(=) NUMBER(1) EOF"},
        {"a=<b", "IDENT(a) ASSIGN(=) LT IDENT(b) EOF"},
        {"a-->b", "IDENT(a) DECREMENT GT IDENT(b) EOF"},
        {"=> === :::", "ASSIGN(=) GT EQ ASSIGN(=) DOUBLE_COLON COLON EOF"},
        {"a->b ++ -- - <= >= < > !x", "IDENT(a) ARROW IDENT(b) INCREMENT DECREMENT MINUS LE GE LT GT LOGICAL_NOT(!) IDENT(x) EOF"},
        {"$ % & ( ) * / , @ ] { } | ~ ?", "DOLLAR PERCENT AMPERSAND LPAREN RPAREN STAR SLASH COMMA AT RBRACKET LBRACE RBRACE PIPE TILDE QUESTION EOF"},
        {"a :", "IDENT(a) COLON EOF"},
        {"a <", "IDENT(a) LT EOF"},
    });
}

TEST(LexerTest, BackticksAndControlBytesVanish) {
    EXPECT_EQ(lex("`name`"), "IDENT(name) EOF");
    // The sv suffix keeps the bytes after the zero, where a plain literal would end at b. The
    // dropped bytes still take up a column each, so a, b and c stand at 1, 3 and 5.
    EXPECT_EQ(lexAt("a\fb\0c\x01"sv), "IDENT(a)@1:1 IDENT(b)@1:3 IDENT(c)@1:5 EOF@1:7");
}

// The value is the upper-case form however the source spells it. Both dots are needed: .t falls
// apart into DOT and a name, and so does .X. because X is no literal word.
TEST(LexerTest, DotLiterals) {
    expectAll({
        {".t. .Y. .f. .n. .null. .NiL. .and. .Or. .not.",
         "TRUE(.T.) TRUE(.Y.) FALSE(.F.) FALSE(.N.) NIL(.NULL.) NIL(.NIL.) LOGICAL_AND(.AND.) LOGICAL_OR(.OR.) LOGICAL_NOT(.NOT.) EOF"},
        {"a.and.b", "IDENT(a) LOGICAL_AND(.AND.) IDENT(b) EOF"},
        {"a.b", "IDENT(a) DOT IDENT(b) EOF"},
        {".X.", "DOT IDENT(X) DOT EOF"},
        {".T.x", "TRUE(.T.) IDENT(x) EOF"},
        {".t", "DOT IDENT(t) EOF"},
    });
}

// A dot joins a number only when a digit follows it, so "1." gives a number and a DOT, and "1..2"
// ends in .2. An exponent letter is taken even without digits, which is why 10elements splits into
// 10e and lements. After an exponent no fraction follows: 1e5.5 becomes 1e5 and .5.
TEST(LexerTest, Numbers) {
    expectAll({
        {"1.5", "NUMBER(1.5) EOF"},
        {"1.", "NUMBER(1) DOT EOF"},
        {".5", "NUMBER(.5) EOF"},
        {"1.2.3", "NUMBER(1.2) NUMBER(.3) EOF"},
        {"1e5.5", "NUMBER(1e5) NUMBER(.5) EOF"},
        {"10elements", "NUMBER(10e) IDENT(lements) EOF"},
        {"2.5E-3 1e+ 7E", "NUMBER(2.5E-3) NUMBER(1e+) NUMBER(7E) EOF"},
        {"0x1F", "NUMBER(0) IDENT(x1F) EOF"},
        {"1..2", "NUMBER(1) DOT NUMBER(.2) EOF"},
    });
}

// Two quotes of the enclosing kind stand for one; the other kind is plain text. A backslash
// escapes nothing, so 'a\b' keeps its three characters.
TEST(LexerTest, QuotedStrings) {
    expectAll({
        {R"('say "hi"' "it's")", R"(STRING(say "hi") STRING(it's) EOF)"},
        {R"('it''s' "a""b""")", R"(STRING(it's) STRING(a"b") EOF)"},
        {R"('a\b' '' "")", R"(STRING(a\b) STRING() STRING() EOF)"},
        {"x := 'a // b' && c", "IDENT(x) ASSIGN(:=) STRING(a // b) EOF"},
    });
    EXPECT_EQ(lexAt("  'ab'+1"), "STRING(ab)@1:3 PLUS@1:7 NUMBER(1)@1:8 EOF@1:9");
}

// A missing quote is no error. The token ends before the line feed, which still yields its
// NEWLINE, and a carriage return stays in the value. In 'abc'' the last two quotes collapse into
// one, so the input ends inside the string and the value is abc'.
TEST(LexerTest, StringCutOffByTheLineEndHoldsWhatWasRead) {
    expectAll({
        {"x := 'abc\nb'", "IDENT(x)@1:1 ASSIGN(:=)@1:3 STRING(abc)@1:6 NEWLINE@1:10 IDENT(b)@2:1 "
                          "STRING()@2:2 EOF@2:3"},
        {"x := \"abc\r\n+ 1", "IDENT(x)@1:1 ASSIGN(:=)@1:3 STRING(abc\\r)@1:6 NEWLINE@1:11 "
                              "PLUS@2:1 NUMBER(1)@2:3 EOF@2:4"},
        {"a\n  \"abc", "IDENT(a)@1:1 NEWLINE@1:2 STRING(abc)@2:3 EOF@2:7"},
        {"'abc''", "STRING(abc')@1:1 EOF@1:7"},
        {"\"", "STRING()@1:1 EOF@1:2"},
        // `//` inside a cut-off string is text.
        {"c := \"SELECT * \" +;\n  \"FROM T // x\n", "IDENT(c)@1:1 ASSIGN(:=)@1:3 STRING(SELECT * )@1:6 "
                                                   "PLUS@1:18 STRING(FROM T // x)@2:3 NEWLINE@2:15 EOF@3:1"},
    }, Show::Positions);
}

TEST(LexerTest, StringLengthCap) {
    std::string exact = "x := '" + std::string(kMaxString, 'a') + "'";
    auto ok = tokenize(exact, "big.prw");
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    // The four tokens are x, the assignment, the string and EOF, so the literal is at index 2. A
    // string of exactly the cap's length is still accepted.
    ASSERT_EQ(ok->size(), 4u);
    EXPECT_EQ((*ok)[2].value.size(), kMaxString);

    const std::string message = "string literal exceeds maximum length (10485760 bytes) at big.prw:2:6";
    std::string over = "\nx := '" + std::string(kMaxString + 1, 'a') + "'";
    auto tooLong = tokenize(over, "big.prw");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().message(), message);

    // The cap is met before the missing quote is.
    over.pop_back();
    EXPECT_EQ(tokenize(over, "big.prw").error().message(), message);

    // Collapsed quotes count toward the cap.
    std::string doubled = "\nx := '" + std::string(kMaxString - 1, 'a') + "''b'";
    // 10485759 letters, one quote from the doubled pair and b make 10485761 bytes, one over the
    // cap.
    auto withQuote = tokenize(doubled, "big.prw");
    ASSERT_FALSE(withQuote.ok());
    EXPECT_EQ(withQuote.error().message(), message);
}

// The token before the bracket decides: after a name, a closing bracket of any of the three kinds,
// a string or a dot literal, [ indexes.
TEST(LexerTest, BracketAfterValueIndexes) {
    expectAll({
        {"a[1]", "IDENT(a) LBRACKET NUMBER(1) RBRACKET EOF"},
        {"f()[1]", "IDENT(f) LPAREN RPAREN LBRACKET NUMBER(1) RBRACKET EOF"},
        {"{1,2}[1]", "LBRACE NUMBER(1) COMMA NUMBER(2) RBRACE LBRACKET NUMBER(1) RBRACKET EOF"},
        {"aList[1][2]", "IDENT(aList) LBRACKET NUMBER(1) RBRACKET LBRACKET NUMBER(2) RBRACKET EOF"},
        {"'ab'[1] .T.[1]", "STRING(ab) LBRACKET NUMBER(1) RBRACKET TRUE(.T.) LBRACKET NUMBER(1) RBRACKET EOF"},
    });
}

// The string ends at the first ], and a [ inside it is plain text. If the logical line has no ],
// the bracket becomes LBRACKET and what follows is lexed as usual. When a ; carries the string
// over a line end, the value keeps the ;, the blanks after it and the line end itself.
TEST(LexerTest, BracketElsewhereOpensAString) {
    expectAll({
        {"x := [abc]", "IDENT(x) ASSIGN(:=) STRING(abc) EOF"},
        {"Return [a b]", "KEYWORD(Return) STRING(a b) EOF"},
        {"x := []", "IDENT(x) ASSIGN(:=) STRING() EOF"},
        {"x := [a]b]", "IDENT(x) ASSIGN(:=) STRING(a) IDENT(b) RBRACKET EOF"},
        {"x := ['a' \"b\" [c]", "IDENT(x) ASSIGN(:=) STRING('a' \"b\" [c) EOF"},
        {"x := [a // b]", "IDENT(x) ASSIGN(:=) STRING(a // b) EOF"},
        {"a\n[abc]", "IDENT(a) NEWLINE STRING(abc) EOF"},
        {"[abc]", "STRING(abc) EOF"},
        {"x := [\n", "IDENT(x) ASSIGN(:=) LBRACKET NEWLINE EOF"},
        {"x := [abc\ndef]", "IDENT(x) ASSIGN(:=) LBRACKET IDENT(abc) NEWLINE IDENT(def) RBRACKET EOF"},
        {"x := [abc;  \r\ndef]", "IDENT(x) ASSIGN(:=) STRING(abc;  \\r\\ndef) EOF"},
        // Only a bare `;` continues a bracket string; with a comment after it
        // the bracket fails and the `;` continues the statement instead.
        {"x := [abc; // c\ndef]", "IDENT(x) ASSIGN(:=) LBRACKET IDENT(abc) IDENT(def) RBRACKET EOF"},
    });
    EXPECT_EQ(lexAt("x := [abc;\ndef]\ny"),
              "IDENT(x)@1:1 ASSIGN(:=)@1:3 STRING(abc;\\ndef)@1:6 NEWLINE@2:5 IDENT(y)@3:1 EOF@3:2");
}

TEST(LexerTest, BracketAfterKeyword) {
    // A keyword used as a name indexes.
    expectAll({
        {"Size[1]", "KEYWORD(Size) LBRACKET NUMBER(1) RBRACKET EOF"},
        {"Self[1]", "KEYWORD(Self) LBRACKET NUMBER(1) RBRACKET EOF"},
        {"date[1] Title [2]", "KEYWORD(date) LBRACKET NUMBER(1) RBRACKET KEYWORD(Title) LBRACKET NUMBER(2) RBRACKET EOF"},
    });
    // After a keyword that an expression follows, `[` still opens a string.
    for (std::string_view word : {"RETURN", "If", "elseif", "WHILE", "CASE", "TO", "STEP", "THROW", "BREAK",
                                  "AND", "OR", "NOT", "IN", "SAY", "WHEN", "VALID", "ACTION"}) {
        EXPECT_EQ(lex(std::string(word) + " [a]"), "KEYWORD(" + std::string(word) + ") STRING(a) EOF");
    }
    // Even after such a keyword the bracket needs its ] to open a string.
    EXPECT_EQ(lex("while [a\n"), "KEYWORD(while) LBRACKET IDENT(a) NEWLINE EOF");
}

TEST(LexerTest, CommentLines) {
    expectAll({
        {"* comment\na", "NEWLINE@1:10 IDENT(a)@2:1 EOF@2:2"},
        {"a := 1; * c\nb", "IDENT(a)@1:1 ASSIGN(:=)@1:3 NUMBER(1)@1:6 SEMICOLON@1:7 NEWLINE@1:12 IDENT(b)@2:1 EOF@2:2"},
        {"a := 1 && c\nb // d", "IDENT(a)@1:1 ASSIGN(:=)@1:3 NUMBER(1)@1:6 NEWLINE@1:12 IDENT(b)@2:1 EOF@2:7"},
        {"a /* x\ny */ b", "IDENT(a)@1:1 IDENT(b)@2:6 EOF@2:7"},
        {"a /*/ b */ c", "IDENT(a)@1:1 IDENT(c)@1:12 EOF@1:13"},
        {"a /* never\nclosed", "IDENT(a)@1:1 EOF@2:7"},
    }, Show::Positions);
    expectAll({
        {"a * b", "IDENT(a) STAR IDENT(b) EOF"},
        {"a & b / c", "IDENT(a) AMPERSAND IDENT(b) SLASH IDENT(c) EOF"},
        // A continued line does not start a statement.
        {"a := 1 +;\n* 2", "IDENT(a) ASSIGN(:=) NUMBER(1) PLUS STAR NUMBER(2) EOF"},
    });
}

// A ; joins two lines when only blanks or a // or && comment stand between it and the line end;
// then neither the ; nor the line end gives a token. The end of the input counts as a line end.
// Anything else after it, even a block comment, makes it a SEMICOLON.
TEST(LexerTest, LineContinuation) {
    expectAll({
        {"a := 1 +;\n2", "IDENT(a)@1:1 ASSIGN(:=)@1:3 NUMBER(1)@1:6 PLUS@1:8 NUMBER(2)@2:1 EOF@2:2"},
        {"a +; \t\n2", "IDENT(a)@1:1 PLUS@1:3 NUMBER(2)@2:1 EOF@2:2"},
        {"a +; // c\n2", "IDENT(a)@1:1 PLUS@1:3 NUMBER(2)@2:1 EOF@2:2"},
        {"a +;&& c\r\n2", "IDENT(a)@1:1 PLUS@1:3 NUMBER(2)@2:1 EOF@2:2"},
        {"a +;\r\n2", "IDENT(a)@1:1 PLUS@1:3 NUMBER(2)@2:1 EOF@2:2"},
        {"a ;", "IDENT(a)@1:1 EOF@1:4"},
        {"a ; // c", "IDENT(a)@1:1 EOF@1:9"},
    }, Show::Positions);
    expectAll({
        {"a := 1; b := 2", "IDENT(a) ASSIGN(:=) NUMBER(1) SEMICOLON IDENT(b) ASSIGN(:=) NUMBER(2) EOF"},
        {"a; /* c */\nb", "IDENT(a) SEMICOLON NEWLINE IDENT(b) EOF"},
        {"a; * c\nb", "IDENT(a) SEMICOLON NEWLINE IDENT(b) EOF"},
        // A `;` inside a comment's text continues nothing.
        {"a := 1 // c;\nb", "IDENT(a) ASSIGN(:=) NUMBER(1) NEWLINE IDENT(b) EOF"},
        {"a && c ;\nb", "IDENT(a) NEWLINE IDENT(b) EOF"},
        {"* c;\nb", "NEWLINE IDENT(b) EOF"},
    });
}

// The value is the rest of the line with its outer blanks removed, the UTF-8 no-break space
// included. The word must follow the # at once: "#  define X" has an empty word and becomes
// DIRECTIVE_OTHER. After a ; a directive can start as well.
TEST(LexerTest, Directives) {
    expectAll({
        {"#include \"a.ch\"", "DIRECTIVE_INCLUDE(\"a.ch\") EOF"},
        {"#define X 1", "DIRECTIVE_DEFINE(X 1) EOF"},
        {"#undef X\n#Undefine Y", "DIRECTIVE_UNDEF(X) NEWLINE DIRECTIVE_UNDEF(Y) EOF"},
        {"#ifdef A\n#IfNDef B\n#else\n#endif", "DIRECTIVE_IFDEF(A) NEWLINE DIRECTIVE_IFNDEF(B) NEWLINE DIRECTIVE_ELSE() NEWLINE DIRECTIVE_ENDIF() EOF"},
        {"#xcommand a\n#xtranslate b\n#command c\n#translate d",
         "DIRECTIVE_XCOMMAND(a) NEWLINE DIRECTIVE_XTRANSLATE(b) NEWLINE DIRECTIVE_COMMAND(c) NEWLINE DIRECTIVE_TRANSLATE(d) EOF"},
        {"#pragma once", "DIRECTIVE_OTHER(once) EOF"},
        {"#\n#  define X", "DIRECTIVE_OTHER() NEWLINE DIRECTIVE_OTHER(define X) EOF"},
        {"#define   X  1 \t\r\n", "DIRECTIVE_DEFINE(X  1) NEWLINE EOF"},
        // The carriage return stays in the word, so the word is unknown.
        {"#endif\r\n", "DIRECTIVE_OTHER() NEWLINE EOF"},
        {"#define X\xC2\xA0", "DIRECTIVE_DEFINE(X) EOF"},
        {"a # b", "IDENT(a) NE(#) IDENT(b) EOF"},
        {"a; #define X", "IDENT(a) SEMICOLON DIRECTIVE_DEFINE(X) EOF"},
    });
    // A directive takes its line as it is, comment included, so // c ends up in the value.
    EXPECT_EQ(lexAt("x\n  #define X 1 // c\ny"),
              "IDENT(x)@1:1 NEWLINE@1:2 DIRECTIVE_DEFINE(X 1 // c)@2:3 NEWLINE@2:19 IDENT(y)@3:1 EOF@3:2");
}

TEST(LexerTest, BeginContentBlocks) {
    // One block becomes three tokens, all placed at the opening word, while the tokens after it
    // have their real positions. The line feed before the EndContent line belongs to the value.
    EXPECT_EQ(lexAt("BeginContent var cHtml\n<p>'x' // y</p>\n  EndContent\nz"),
              "IDENT(cHtml)@1:1 ASSIGN(:=)@1:1 STRING(<p>'x' // y</p>\\n)@1:1 NEWLINE@3:13 IDENT(z)@4:1 EOF@4:2");
    // The closing word must match as a whole, so ENDCONTENTS is content. Whatever follows the
    // variable's name on the opening line is dropped, and what follows ENDCONTENT is lexed as part
    // of the same statement. Without a closing line, the opening words are ordinary identifiers.
    expectAll({
        {"BEGINCONTENT VAR c\nENDCONTENTS\nENDCONTENT", "IDENT(c) ASSIGN(:=) STRING(ENDCONTENTS\\n) EOF"},
        {"BEGINCONTENT VAR c\nENDCONTENT", "IDENT(c) ASSIGN(:=) STRING() EOF"},
        {"BEGINCONTENT VAR c junk\r\nx\r\nENDCONTENT + 'y'", "IDENT(c) ASSIGN(:=) STRING(x\\r\\n) PLUS STRING(y) EOF"},
        {"BEGINCONTENT VAR c\nabc", "IDENT(BEGINCONTENT) IDENT(VAR) IDENT(c) NEWLINE IDENT(abc) EOF"},
        {"BEGINCONTENT VAR c", "IDENT(BEGINCONTENT) IDENT(VAR) IDENT(c) EOF"},
        {"BEGINCONTENTS VAR c\nENDCONTENT", "IDENT(BEGINCONTENTS) IDENT(VAR) IDENT(c) NEWLINE IDENT(ENDCONTENT) EOF"},
        {"BEGINCONTENT c\nENDCONTENT", "IDENT(BEGINCONTENT) IDENT(c) NEWLINE IDENT(ENDCONTENT) EOF"},
    });
}

// The message shows the character in escaped form: the four backslashes of the C++ literal are two
// in the text, standing for the one in the source.
TEST(LexerTest, UnexpectedCharacter) {
    expectAll({
        {"a\\b", "error: unexpected character '\\\\' at t.prw:1:2"},
        {"a\n  \x7f", "error: unexpected character '\\x7f' at t.prw:2:3"},
    });
}

TEST(LexerTest, LineMapGivesOriginalFilesAndLines) {
    support::LineMap map;
    map.lines = {{support::internFileName("inc.ch"), 10}, {support::internFileName("main.prw"), 5}};
    EXPECT_EQ(lex("a\nb +;\nc\nd", Show::Files, &map),
              "IDENT(a)@inc.ch:10:1 NEWLINE@inc.ch:10:2 IDENT(b)@main.prw:5:1 PLUS@main.prw:5:3 "
              "IDENT(c)@main.prw:6:1 NEWLINE@main.prw:6:2 IDENT(d)@main.prw:7:1 EOF@main.prw:7:2");
    // Lines past the map count on from its last line. Tokens after a multi-line token or comment are mapped by their own line.
    EXPECT_EQ(lex("x := [a;\nb] /*\n*/ y", Show::Files, &map),
              "IDENT(x)@inc.ch:10:1 ASSIGN(:=)@inc.ch:10:3 STRING(a;\\nb)@inc.ch:10:6 IDENT(y)@main.prw:6:4 EOF@main.prw:6:5");
    EXPECT_EQ(lex("a\n \\", Show::Kinds, &map), "error: unexpected character '\\\\' at main.prw:5:2");
    EXPECT_EQ(lex("'a", Show::Files, &map), "STRING(a)@inc.ch:10:1 EOF@inc.ch:10:3");
}

// The preprocessor ends each line it emits with a line feed, and the empty
// segment after a source's last line feed is a line of its map: the end of
// the input still stands at the end of the source's last line.
TEST(LexerTest, EndOfMappedTextStaysOnTheLastLine) {
    auto endOf = [](std::string_view text, int32_t mappedLines) {
        support::LineMap map;
        for (int32_t line = 1; line <= mappedLines; ++line) map.lines.push_back({support::internFileName("m.prw"), line});
        auto tokens = tokenize(text, "t.prw", &map);
        if (!tokens.ok()) return std::string("error");
        return std::to_string(tokens->back().line) + ":" + std::to_string(tokens->back().col);
    };
    EXPECT_EQ(endOf("If a\n\n", 2), "1:5");      // "If a" and a line feed
    EXPECT_EQ(endOf("If a\n", 1), "1:5");         // "If a" alone
    EXPECT_EQ(endOf("If a\r\n\n", 2), "1:5");    // a Windows line end
    EXPECT_EQ(endOf("a\n\n\n", 3), "2:1");        // an empty last line is a line
    EXPECT_EQ(endOf("\n", 1), "1:1");             // an empty file
}

// Only NEWLINE tokens go. SEMICOLON stays, as it still separates statements on one line, and so
// does EOF.
TEST(LexerTest, DropLayoutTokens) {
    auto tokens = tokenize("a\n\nb; c\n", "t.prw");
    ASSERT_TRUE(tokens.ok());
    dropLayoutTokens(*tokens);
    EXPECT_EQ(render(*tokens, Show::Kinds), "IDENT(a) IDENT(b) SEMICOLON IDENT(c) EOF");
}

// Look-aheads that fail must not rescan the same text for every later token.
TEST(LexerTest, FailedLookAheadsStayLinear) {
    // Each [ may look for its ] across all the continued lines. If every failed search ran to the
    // end of the 600,000 bytes, that would be some 60 billion steps. Each ; joins its line to the
    // next, so only the 200,000 brackets and EOF remain.
    std::string brackets;
    for (int i = 0; i < 200000; ++i) brackets += "[;\n";
    auto manyLines = tokenize(brackets, "t.prw");
    ASSERT_TRUE(manyLines.ok());
    EXPECT_EQ(manyLines->size(), 200001u);

    auto oneLine = tokenize(std::string(500000, '['), "t.prw");
    ASSERT_TRUE(oneLine.ok());
    EXPECT_EQ(oneLine->size(), 500001u);

    // Each literal is consumed alone, never by a search to its line's end.
    std::string literals;
    for (int i = 0; i < 300000; ++i) literals += ".T. ";
    literals += "'" + std::string(4000000, 'x') + "'";
    auto longLine = tokenize(literals, "t.prw");
    ASSERT_TRUE(longLine.ok());
    EXPECT_EQ(longLine->size(), 300002u);

    // Each line looks like the start of a block that has no end. It falls back to three
    // identifiers and a NEWLINE, so 100,000 lines give 400,000 tokens plus EOF.
    std::string contents;
    for (int i = 0; i < 100000; ++i) contents += "BeginContent Var x\n";
    auto blocks = tokenize(contents, "t.prw");
    ASSERT_TRUE(blocks.ok());
    EXPECT_EQ(blocks->size(), 400001u);
}

TEST(LexerTest, ContinuedLinesShareTheirLogicalLine) {
    auto tokens = tokenize("a +;\n  b ; // note\n c\nd", "t.prw");
    ASSERT_TRUE(tokens.ok());
    std::string seen;
    for (const Token& t : *tokens)
        if (t.type != TokenType::NEWLINE) seen += t.value + "@" + std::to_string(t.line) + "/" + std::to_string(t.logicalLine) + " ";
    EXPECT_EQ(seen, "a@1/1 +@1/1 b@2/1 c@3/1 d@4/4 @4/4 ");
}

// A stream gives the tokens tokenize and dropLayoutTokens give, whatever
// the size of its fills (a step may make three tokens: BEGINCONTENT), and
// a rebuilt string literal goes to the keeper; an error ends it as tokenize
// fails.
TEST(LexerTest, StreamGivesTheTokensOfTokenize) {
    // The first text has two literals with doubled quotes, which have to be rebuilt. The second
    // has blocks that make three tokens at once. The fourth fails at the backslash, and the last
    // is empty, so only EOF comes out.
    const std::string_view texts[] = {
        "x := 'it''s' + \"a\"\"b\" // c\n* note\n#define A 1\ny := a[1] + [s] ; z++\n",
        "BeginContent Var cText\nline one\nEndContent\nBeginContent Var c2\nx\nEndContent\nreturn c2",
        "a +;\n  b .and. .T.\nIf [x] $ c\n  EndIf",
        "x := 1\ny := `\\",
        "",
    };
    const support::LineMap map{{{support::internFileName("inc.ch"), 7}, {support::internFileName("m.prw"), 3}}};
    for (std::string_view text : texts) {
        for (const support::LineMap* lineMap : {static_cast<const support::LineMap*>(nullptr), &map}) {
            auto whole = tokenize(text, "t.prw", lineMap);
            std::string expected = whole.ok() ? "" : "error: " + whole.error().message();
            if (whole.ok()) {
                // The stream gives no NEWLINE tokens, so they are removed here before the two
                // results are compared.
                dropLayoutTokens(*whole);
                expected = render(*whole, Show::Files);
            }
            // Fills of 1 and 2 are smaller than a three-token step, so the stream has to hold
            // tokens over to the next call. A fill of 64 takes each of these texts whole.
            for (size_t count : {1, 2, 3, 64}) {
                std::vector<std::string> kept;
                TokenStream stream(text, "t.prw", lineMap ? support::LineRuns(*lineMap) : support::LineRuns(),
                                   [&kept](std::string rebuilt) {
                    kept.push_back(std::move(rebuilt));
                    return std::string_view("<kept>");
                });
                std::vector<Token> all;
                std::vector<Token> part;
                part.reserve(count + 2);
                while (!stream.done()) {
                    part.clear();
                    const bool full = stream.fill(part, count);
                    EXPECT_LE(part.size(), count);
                    // A fill that reports true must hold exactly count tokens, and a short one is
                    // allowed only at the end. A caller may therefore take a false result as the
                    // end of the stream.
                    EXPECT_TRUE(full ? part.size() == count : stream.done());
                    for (Token& t : part) all.push_back(t);
                }
                std::string got = stream.status().ok() ? render(all, Show::Files)
                                                       : "error: " + stream.status().error().message();
                // The keeper's view stands for each rebuilt literal.
                for (const std::string& rebuilt : kept) {
                    // Rebuilt literals are put back in the order they were handed over, each into
                    // the first marker left. A text that fails has no markers in its result, so it
                    // must not contain a rebuilt literal ahead of its error, and no text may
                    // itself contain <kept>.
                    const size_t at = got.find("<kept>");
                    ASSERT_NE(at, std::string::npos);
                    got.replace(at, 6, rebuilt);
                }
                EXPECT_EQ(got, expected) << escape(text) << " in fills of " << count;
            }
        }
    }
}

}  // namespace
}  // namespace morlac::lexer
