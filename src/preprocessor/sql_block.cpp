// Embedded SQL blocks: BEGINSQL ... ENDSQL turned into statements that build
// the SQL text in a character variable, with %marker% substitutions.
#include "preprocessor/preprocessor.h"
#include "preprocessor/text.h"
#include "support/regex.h"
#include "support/unicode.h"

namespace morlac::preprocessor {
namespace {


// SQL text may hold any bytes: the expression matches bytes.
const support::Regex& markerPattern() {
    static const support::Regex re(R"re(%(\w+)(?::([^%]*))?%)re");
    return re;
}

// A piece of SQL text as a string literal. The literal's delimiter cannot
// appear inside it, so double quotes become single quotes.
void appendLiteral(std::vector<std::string>& parts, std::string_view text) {
    std::string literal = "\"";
    for (char c : text) literal += c == '"' ? '\'' : c;
    literal += '"';
    parts.push_back(std::move(literal));
}

// Expression parts joined with " + ". leadingBlank separates the line from
// the SQL text built so far.
std::string lineExpression(std::string_view line, bool leadingBlank) {
    std::vector<std::string> parts;
    std::string pending = leadingBlank ? " " : "";
    std::string_view groups[3];
    size_t copied = 0, pos = 0;
    while (pos < line.size() && markerPattern().search(line, groups, pos)) {
        size_t start = groups[0].data() - line.data();
        size_t stop = start + groups[0].size();
        pending.append(line.substr(copied, start - copied));
        std::string_view name = groups[1];
        bool hasArgument = groups[2].data() != nullptr;
        std::string_view argument = trim(groups[2]);
        if (support::equalsAsciiFold(name, "EXP") && hasArgument) {
            // The value goes in as a quoted SQL literal, but for a text
            // wrapped in percent signs, which is SQL text (__SqlExp).
            appendLiteral(parts, pending);
            pending.clear();
            parts.push_back("__SqlExp(" + std::string(argument) + ")");
        } else if (support::equalsAsciiFold(name, "XFILIAL") && hasArgument) {
            appendLiteral(parts, pending);
            pending.clear();
            std::string table(argument);
            for (char& c : table)
                if (c == '"') c = '\'';
            parts.push_back("__SqlLiteral(xFilial(\"" + table + "\"))");
        } else if (support::equalsAsciiFold(name, "TABLE") && hasArgument) {
            pending.append(argument);
        } else if (support::equalsAsciiFold(name, "NOTDEL")) {
            pending.append("D_E_L_E_T_ = ' '");
        }
        // Any other marker vanishes from the text, argument and all.
        copied = pos = stop;
    }
    pending.append(line.substr(copied));
    appendLiteral(parts, pending);

    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += " + ";
        out += parts[k];
    }
    return out;
}

// COLUMN <field> AS <type>: a line of the block that is not SQL but a field
// conversion of the opened area. The types are DATE, LOGICAL,
// NUMERIC(size[, decimals]) and CHARACTER[(size)], in any letter case.
const support::Regex& columnPattern() {
    static const support::Regex re(
        R"re((?i)^\s*COLUMN\s+(\w+)\s+AS\s+(DATE|LOGICAL|NUMERIC|CHARACTER)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)re");
    return re;
}

// The TCSETFIELD call of a COLUMN line for the area `alias` names; empty when
// the line is no COLUMN line (NUMERIC needs its size, DATE and LOGICAL take
// none).
std::string columnSetting(std::string_view line, std::string_view alias) {
    std::string_view groups[5];
    if (!columnPattern().search(line, groups)) return {};
    const char letter = support::asciiUpper(groups[2][0]);
    const bool sized = groups[3].data() != nullptr;
    if ((letter == 'N') != sized && letter != 'C') return {};
    std::string call = "TCSetField(" + std::string(alias) + ", \"" + std::string(groups[1]) + "\", \"" + letter + "\"";
    if (sized) {
        call += ", " + std::string(groups[3]);
        if (groups[4].data()) call += ", " + std::string(groups[4]);
    }
    return call + ")";
}

// A line of the block without the program's comment at its end: from the
// first "//" outside a quoted text (SQL's '...' or a marker's "...") on,
// with the blanks before it.
std::string_view withoutComment(std::string_view line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            line = line.substr(0, i);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            return line;
        }
    }
    return line;
}

}  // namespace

std::string sqlLineToExpr(std::string_view line) { return lineExpression(line, false); }

// __sqlN := ""                   (the BEGINSQL line)
// __sqlN += <first line>         (blank, "//" and COLUMN lines give empty
// __sqlN += " " + <next line>     lines; a "//" comment at a line's end is
//                                 the program's and is left out)
// __SqlArea(alias, __sqlN) ; TCSetField(alias, ...) ...
//                                (the ENDSQL line; empty without an alias):
//                                the query opened as the alias's work area,
//                                then each COLUMN line's conversion
std::string Preprocessor::renderSqlBlock(std::string_view alias,
                                         std::span<const std::string_view> lines, bool closed) {
    ++sqlBlockCount;
    std::string v = "__sql" + std::to_string(sqlBlockCount);
    std::string out = v + " := \"\"\n";
    std::string settings;
    bool first = true;
    for (std::string_view line : lines) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        line = withoutComment(line);
        const std::string_view t = trim(line);
        if (t.empty()) {
            // A comment line of the program, not of the SQL.
        } else if (std::string setting = columnSetting(t, alias); !setting.empty()) {
            settings += " ; " + setting;
        } else {
            out += v;
            out += " += ";
            out += lineExpression(line, !first);
            first = false;
        }
        out += '\n';
    }
    if (alias.empty()) {
        if (closed) out += '\n';
        return out;
    }
    std::string assign = "__SqlArea(" + std::string(alias) + ", " + v + ")" + settings;
    if (closed) {
        out += assign;
        out += '\n';
        return out;
    }
    // With no ENDSQL line to hold it, the area statement joins the block's
    // last line, so the lines after the block keep their numbers.
    out.pop_back();
    if (!out.empty() && out.back() != '\n') out += " ; ";
    out += assign;
    out += '\n';
    return out;
}

}  // namespace morlac::preprocessor
