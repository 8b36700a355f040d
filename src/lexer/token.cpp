// Token kind names and the keyword set.
#include "lexer/token.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morlac::lexer {
namespace {

constexpr std::array<std::string_view, 60> kKindNames = {
    "EOF",          "NEWLINE",          "NUMBER",          "STRING",
    "IDENT",        "KEYWORD",          "TRUE",            "FALSE",
    "NIL",          "PLUS",             "MINUS",           "STAR",
    "SLASH",        "PERCENT",          "ASSIGN",          "EQ",
    "NE",           "LT",               "GT",              "LE",
    "GE",           "LOGICAL_AND",      "LOGICAL_OR",      "LOGICAL_NOT",
    "INCREMENT",    "DECREMENT",        "LPAREN",          "RPAREN",
    "LBRACKET",     "RBRACKET",         "LBRACE",          "RBRACE",
    "SEMICOLON",    "COMMA",            "DOT",             "COLON",
    "DOUBLE_COLON", "ARROW",            "AT",              "AMPERSAND",
    "PIPE",         "POWER",            "TILDE",           "DOLLAR",
    "QUESTION",     "RESERVED",         "DIRECTIVE_INCLUDE", "DIRECTIVE_DEFINE",
    "DIRECTIVE_UNDEF", "DIRECTIVE_IFDEF", "DIRECTIVE_IFNDEF", "DIRECTIVE_ELSE",
    "DIRECTIVE_ENDIF", "DIRECTIVE_XCOMMAND", "DIRECTIVE_XTRANSLATE", "DIRECTIVE_COMMAND",
    "DIRECTIVE_TRANSLATE", "DIRECTIVE_OTHER", "TRIVIA1",       "TRIVIA2",
};
static_assert(kKindNames.size() == static_cast<size_t>(TokenType::TRIVIA2) + 1);

constexpr std::string_view kKeywords[] = {
    "USER",       "FUNCTION",  "STATIC",      "PROCEDURE",   "RETURN",     "MAIN",
    "IF",         "ELSEIF",    "ELSE",        "ENDIF",       "FOR",        "TO",
    "STEP",       "NEXT",      "WHILE",       "ENDDO",       "END",        "DO",
    "CASE",       "ENDCASE",   "OTHERWISE",   "EXIT",        "LOOP",       "BREAK",
    "CONTINUE",   "BEGIN",     "SEQUENCE",    "RECOVER",     "USING",      "TRY",
    "CATCH",      "FINALLY",   "ENDTRY",      "THROW",       "LOCAL",      "PRIVATE",
    "PUBLIC",     "GLOBAL",    "PARAMETERS",  "PARAMETER",   "DEFAULT",    "CLASS",
    "ENDCLASS",   "DATA",      "METHOD",      "CONSTRUCTOR", "FROM",       "AS",
    "PUBLIC_MOD", "PRIVATE_MOD", "PROTECTED", "SELF",        "OPERATOR",   "INTERFACE",
    "ENDINTERFACE", "IMPLEMENTS", "NIL",      "VARIANT",     "VARIADIC",   "JSON",
    "INTEGER",    "DOUBLE",    "DECIMAL",     "CHARACTER",   "NUMERIC",    "LOGICAL",
    "DATE",       "ARRAY",     "OBJECT",      "MEMO",        "FIXED",      "UNDEFINED",
    "AND",        "OR",        "NOT",         "IN",          "IS",         "OF",
    "ON",         "THREAD",    "JOB",         "EXPORT",      "ENUM",       "ENDENUM",
    "REST",       "GET",       "POST",        "PUT",         "DELETE",     "PATCH",
    "SAY",        "SIZE",      "PIXEL",       "COORD",       "TITLE",      "ACTION",
    "WHEN",       "VALID",     "UPDATE",      "READ",        "ADD",        "ACTIVATE",
    "WINDOW",     "DIALOG",    "BUTTON",      "SBUTTON",     "MENU",       "MENUITEM",
    "BROWSE",     "REPORT",    "SECTION",     "PANEL",       "BLOCK",      "VARNAME",
    "INCLUDE",    "TRANSLATE", "COMMAND",     "UNDEFINE",    "IFDEF",      "IFNDEF",
    "NAMESPACE",
};
static_assert(std::size(kKeywords) == 121);

constexpr size_t longestKeyword() {
    size_t longest = 0;
    for (std::string_view word : kKeywords)
        if (word.size() > longest) longest = word.size();
    return longest;
}
static_assert(longestKeyword() == kLongestKeyword);

// Open-addressing table built at compile time: the keyword test costs one
// hash and usually one comparison, with no start-up work and no locking. A
// slot holds a keyword's index in kKeywords + 1 (0 when free): a table of
// bytes needs no relocation at load, where one of views would.
constexpr size_t kSlots = 512;  // load factor under 1/4 keeps probe runs short
static_assert(std::size(kKeywords) < 255);

using SlotTable = std::array<uint8_t, kSlots>;

constexpr uint32_t hashWord(std::string_view word) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : word) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

template <class SlotOf>
constexpr SlotTable buildTable(SlotOf slotOf) {
    SlotTable table{};
    for (size_t i = 0; i < std::size(kKeywords); ++i) {
        size_t slot = slotOf(kKeywords[i]);
        while (table[slot] != 0) slot = (slot + 1) & (kSlots - 1);
        table[slot] = static_cast<uint8_t>(i + 1);
    }
    return table;
}

constexpr SlotTable kTable = buildTable([](std::string_view word) { return hashWord(word) & (kSlots - 1); });

// A second table of the keywords, by length and outer letters: cheaper to
// index for a word that still has its own letter case.
constexpr size_t outerSlot(size_t size, char first, char last) {
    return (size * 37 + static_cast<unsigned char>(first) * 11 + static_cast<unsigned char>(last) * 3) & (kSlots - 1);
}

constexpr SlotTable kOuterTable =
    buildTable([](std::string_view word) { return outerSlot(word.size(), word.front(), word.back()); });

// Bit n of entry c is set when a keyword of n bytes begins with letter c.
// Most names fail this test (nTotal, cMsg, aItems) and never reach the hash.
constexpr std::array<uint16_t, 26> kLengthsByInitial = [] {
    std::array<uint16_t, 26> masks{};
    for (std::string_view word : kKeywords) masks[word[0] - 'A'] |= uint16_t(1u << word.size());
    return masks;
}();
static_assert(kLongestKeyword < 16);

constexpr DigestSet kKeywordDigests(kKeywords);

}  // namespace

TokenText& TokenText::view(std::string_view text) {
    char* old = std::exchange(owned_, nullptr);
    std::string_view::operator=(text);
    delete[] old;  // after the assignment: text may view the old copy
    return *this;
}

void TokenText::own(std::string_view text) {
    char* copy = text.empty() ? nullptr : new char[text.size()];
    if (copy) std::memcpy(copy, text.data(), text.size());
    delete[] std::exchange(owned_, copy);
    std::string_view::operator=(copy ? std::string_view(copy, text.size()) : std::string_view());
}

std::string_view kindName(TokenType type) {
    auto index = static_cast<size_t>(kindNumber(type));
    if (index < kKindNames.size()) return kKindNames[index];
    return "?";
}

bool isAsciiKeyword(std::string_view word) {
    // Most names fail on their initial and length, the rest on the table
    // below, which the length and the outer letters index.
    const size_t size = word.size();
    if (size < 2 || size > kLongestKeyword) return false;
    const unsigned initial = static_cast<unsigned char>(word[0] & ~0x20) - 'A';
    if (initial >= 26 || !(kLengthsByInitial[initial] & (1u << size))) return false;
    // Clearing bit 5 upper-cases a letter and leaves `_` alone; the digits it
    // turns into control bytes, which no keyword holds.
    const auto folded = [&word](size_t i) { return static_cast<char>(word[i] & ~0x20); };
    for (size_t slot = outerSlot(size, folded(0), folded(size - 1));; slot = (slot + 1) & (kSlots - 1)) {
        if (kOuterTable[slot] == 0) return false;
        const std::string_view keyword = kKeywords[kOuterTable[slot] - 1];
        if (keyword.size() != size) continue;
        size_t i = 0;
        while (i < size && folded(i) == keyword[i]) ++i;
        if (i == size) return true;
    }
}

bool isAsciiKeyword(std::string_view word, uint16_t digest) {
    if (!kKeywordDigests.mayHold(digest)) return false;
    return isAsciiKeyword(word);
}

bool isKeyword(std::string_view upperWord) {
    if (upperWord.size() < 2 || upperWord.size() > kLongestKeyword) return false;
    const unsigned initial = static_cast<unsigned char>(upperWord[0]) - 'A';
    if (initial >= 26 || !(kLengthsByInitial[initial] & (1u << upperWord.size()))) return false;
    size_t slot = hashWord(upperWord) & (kSlots - 1);
    while (kTable[slot] != 0) {
        if (kKeywords[kTable[slot] - 1] == upperWord) return true;
        slot = (slot + 1) & (kSlots - 1);
    }
    return false;
}

}  // namespace morlac::lexer
