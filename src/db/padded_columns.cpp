// Text and date columns compared without their trailing blanks: the engine's
// table definitions, and the tables made before, given SQLite's RTRIM
// collation in place.
#include "db/padded_columns.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/sql_connection.h"
#include "runtime/strings.h"
#include "support/unicode.h"

namespace morlac::db {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Past a quoted name or text, or a comment, that starts at `at`: where it
// ends (kNone when it does not), or `at` when none starts there. A doubled
// quote inside reads as two quoted pieces side by side, which skip alike.
size_t pastQuoted(std::string_view sql, size_t at) {
    const char c = sql[at];
    const char next = at + 1 < sql.size() ? sql[at + 1] : '\0';
    size_t end = kNone;
    if (c == '\'' || c == '"' || c == '`') {
        end = sql.find(c, at + 1);
    } else if (c == '[') {
        end = sql.find(']', at + 1);
    } else if (c == '-' && next == '-') {
        end = sql.find('\n', at);
        return end == kNone ? sql.size() : end + 1;
    } else if (c == '/' && next == '*') {
        end = sql.find("*/", at + 2);
        return end == kNone ? kNone : end + 2;
    } else {
        return at;
    }
    return end == kNone ? kNone : end + 1;
}

// A table definition's column list: the text up to its opening parenthesis
// (included), the definitions between its top-level commas (blanks kept),
// and the text from its closing parenthesis on.
struct ColumnList {
    std::string_view head;
    std::vector<std::string_view> definitions;
    std::string_view tail;
};

std::optional<ColumnList> columnList(std::string_view sql) {
    ColumnList list;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        if (const size_t past = pastQuoted(sql, i); past != i) {
            if (past == kNone) return std::nullopt;
            i = past - 1;
            continue;
        }
        const char c = sql[i];
        if (c == '(') {
            if (depth++ == 0) {
                list.head = sql.substr(0, i + 1);
                start = i + 1;
            }
        } else if (c == ')') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) {
                list.definitions.push_back(sql.substr(start, i - start));
                list.tail = sql.substr(i);
                return list;
            }
        } else if (c == ',' && depth == 1) {
            list.definitions.push_back(sql.substr(start, i - start));
            start = i + 1;
        }
    }
    return std::nullopt;
}

// The words of a column's definition: names (quoted or not), texts and
// parenthesized groups, comments left out.
std::vector<std::string_view> wordsOf(std::string_view definition) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < definition.size()) {
        const char c = definition[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        const size_t start = i;
        if (const size_t past = pastQuoted(definition, i); past != i) {
            i = past == kNone ? definition.size() : past;
            if (c == '-' || c == '/') continue;  // a comment
        } else if (c == '(') {
            int depth = 0;
            for (; i < definition.size(); ++i) {
                if (const size_t quoted = pastQuoted(definition, i); quoted != i) {
                    if (quoted == kNone) break;
                    i = quoted - 1;
                } else if (definition[i] == '(') {
                    ++depth;
                } else if (definition[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else {
            while (i < definition.size() && !std::isspace(static_cast<unsigned char>(definition[i])) &&
                   definition[i] != '(' && pastQuoted(definition, i) == i)
                ++i;
        }
        words.push_back(definition.substr(start, i - start));
    }
    return words;
}

bool sameWords(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> wanted) {
    if (words.size() != wanted.size()) return false;
    auto word = words.begin();
    for (std::string_view w : wanted) {
        if (!support::equalsAsciiFold(*word++, w)) return false;
    }
    return true;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> set) {
    for (std::string_view w : set) {
        if (support::equalsAsciiFold(word, w)) return true;
    }
    return false;
}

// Whether a column's definition (its words) declares a text or a date
// column and names no collation; false for a table's constraint.
bool wantsCollation(const std::vector<std::string_view>& words) {
    if (words.empty() || isOneOf(words[0], {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})) return false;
    std::string type;
    bool typed = true;
    for (size_t i = 1; i < words.size(); ++i) {
        if (support::equalsAsciiFold(words[i], "COLLATE")) return false;
        if (isOneOf(words[i], {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "REFERENCES",
                               "GENERATED", "AS"}))
            typed = false;
        if (typed) type += support::asciiUpperText(words[i]) + " ";
    }
    return textAffinity(type) || dbGenSQLiteType(type).letter == "D";
}

// A definition with the collation after it (its blanks after it kept).
std::string withCollation(std::string_view definition) {
    size_t end = definition.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(definition[end - 1]))) --end;
    return std::string(definition.substr(0, end)) + " " + std::string(kPaddedCollation) +
           std::string(definition.substr(end));
}

// One table's definition given the collation, inside the transaction: its
// text rewritten, the schema's version moved on so that every connection
// reads it again, and the indexes that order by one of its columns built
// again. False when a step fails.
bool rewriteTable(SQLConnection& connection, const std::string& table) {
    std::vector<runtime::Value> name{runtime::newString(table)};
    auto stored = connection.queryRows("SELECT sql AS S FROM main.sqlite_master WHERE type = 'table' AND name = ?", name);
    if (!stored.ok() || stored->empty()) return false;
    std::optional<std::string> padded = paddedTableSql(stored->front()["S"]);
    if (!padded) return true;  // another connection gave it the collation meanwhile
    auto version = connection.queryRows("PRAGMA main.schema_version", {});
    if (!version.ok() || version->empty()) return false;
    const std::string& text = version->front()["SCHEMA_VERSION"];
    int64_t current = -1;
    if (std::from_chars(text.data(), text.data() + text.size(), current).ec != std::errc() || current < 0) return false;
    const int64_t next = current + 1;
    std::vector<runtime::Value> change{runtime::newString(*padded), runtime::newString(table)};
    if (!connection.control("PRAGMA writable_schema=ON").ok()) return false;
    const bool rewritten =
        connection.exec("UPDATE main.sqlite_master SET sql = ? WHERE type = 'table' AND name = ?", change).ok() &&
        connection.control(("PRAGMA main.schema_version=" + std::to_string(next)).c_str()).ok();
    // RESET reads the schema again: the connection's copy then has the
    // collation, and the indexes below are built by it.
    if (!connection.control("PRAGMA writable_schema=RESET").ok() || !rewritten) return false;
    auto indexes = connection.queryRows(
        "SELECT DISTINCT l.name AS N FROM pragma_index_list(?1, 'main') AS l, pragma_index_xinfo(l.name, 'main') AS x "
        "WHERE x.cid >= 0 AND x.key = 1 AND upper(x.coll) = 'RTRIM'",
        name);
    if (!indexes.ok()) return false;
    for (auto& index : *indexes) {
        if (!connection.exec("REINDEX main." + quoteIdentifier(index["N"]), {}).ok()) return false;
    }
    return true;
}

// One table given the collation, in a transaction of its own; false when
// none could begin (another connection is writing, or the database cannot
// be written).
bool padTable(SQLConnection& connection, const std::string& table) {
    if (!connection.control("BEGIN IMMEDIATE").ok()) return false;
    if (rewriteTable(connection, table) && connection.control("COMMIT").ok()) return true;
    (void)connection.control("ROLLBACK");
    // The rollback leaves the connection's copy of the schema as the
    // rewrite made it: read again as stored.
    (void)connection.control("PRAGMA writable_schema=RESET");
    return true;
}

}  // namespace

std::optional<std::string> paddedTableSql(std::string_view createSql) {
    std::optional<ColumnList> list = columnList(createSql);
    if (!list || list->definitions.size() < 2 ||
        !sameWords(wordsOf(list->definitions[0]), {"R_E_C_N_O_", "INTEGER", "PRIMARY", "KEY", "AUTOINCREMENT"}) ||
        !sameWords(wordsOf(list->definitions[1]), {"D_E_L_E_T_", "TEXT", "DEFAULT", "' '"}))
        return std::nullopt;
    std::string out(list->head);
    for (size_t i = 0; i < list->definitions.size(); ++i) {
        std::string_view definition = list->definitions[i];
        if (i > 0) out += ',';
        out += i == 1 || wantsCollation(wordsOf(definition)) ? withCollation(definition) : std::string(definition);
    }
    out += list->tail;
    return out;
}

void padEngineTables(SQLConnection& connection) {
    // The tables whose D_E_L_E_T_ is declared as the engine declared it
    // before, with nothing after its default.
    auto tables = connection.queryRows(
        "SELECT name AS N FROM main.sqlite_master WHERE type = 'table' AND (instr(sql, 'D_E_L_E_T_ TEXT DEFAULT '' '',') "
        "> 0 OR instr(sql, 'D_E_L_E_T_ TEXT DEFAULT '' '')') > 0)",
        {});
    if (!tables.ok()) return;
    for (auto& table : *tables) {
        if (!padTable(connection, table["N"])) return;
    }
}

}  // namespace morlac::db
