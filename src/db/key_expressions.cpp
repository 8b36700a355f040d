// Key expressions of orders: a small parser and evaluator over a record's fields.
#include "db/key_expressions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "db/column_types.h"
#include "db/sql_connection.h"
#include "db/stored_columns.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/number_text.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;

struct KeyNode {
    enum class Kind { Literal, Name, Call, Add, Sub, Mul, Div, Neg } kind = Kind::Literal;
    Value literal;
    std::string name;  // upper case for names and calls
    std::vector<KeyNode> children;
};

namespace {

// Deep nesting is refused before it can exhaust the native stack.
constexpr int kMaxDepth = 200;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<KeyNode> parseAll() {
        KeyNode node = MORLAC_TRY(parseSum(0));
        skipBlanks();
        if (pos_ != text_.size()) return fail("unexpected text");
        return node;
    }

private:
    Error fail(std::string_view why) const {
        return Error("key expression: " + std::string(why) + " at byte " + std::to_string(pos_ + 1));
    }

    // A binary operator's node over its two operands.
    static KeyNode joined(KeyNode::Kind kind, KeyNode left, KeyNode right) {
        KeyNode node;
        node.kind = kind;
        node.children.push_back(std::move(left));
        node.children.push_back(std::move(right));
        return node;
    }

    void skipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    Result<KeyNode> parseSum(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        KeyNode left = MORLAC_TRY(parseProduct(depth));
        while (true) {
            skipBlanks();
            if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return left;
            if (text_[pos_] == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') return left;
            KeyNode::Kind kind = text_[pos_++] == '+' ? KeyNode::Kind::Add : KeyNode::Kind::Sub;
            left = joined(kind, std::move(left), MORLAC_TRY(parseProduct(depth)));
        }
    }

    Result<KeyNode> parseProduct(int depth) {
        KeyNode left = MORLAC_TRY(parseUnary(depth));
        while (true) {
            skipBlanks();
            if (pos_ >= text_.size() || (text_[pos_] != '*' && text_[pos_] != '/')) return left;
            KeyNode::Kind kind = text_[pos_++] == '*' ? KeyNode::Kind::Mul : KeyNode::Kind::Div;
            left = joined(kind, std::move(left), MORLAC_TRY(parseUnary(depth)));
        }
    }

    Result<KeyNode> parseUnary(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (take('-')) {
            KeyNode node;
            node.kind = KeyNode::Kind::Neg;
            node.children.push_back(MORLAC_TRY(parseUnary(depth + 1)));
            return node;
        }
        if (take('+')) return parseUnary(depth + 1);
        return parsePrimary(depth);
    }

    Result<KeyNode> parsePrimary(int depth) {
        skipBlanks();
        if (pos_ >= text_.size()) return fail("expression expected");
        char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            KeyNode inner = MORLAC_TRY(parseSum(depth + 1));
            if (!take(')')) return fail("')' expected");
            return inner;
        }
        if (c == '"' || c == '\'') {
            size_t end = text_.find(c, pos_ + 1);
            if (end == std::string_view::npos) return fail("unterminated text");
            KeyNode node;
            node.literal = runtime::newString(text_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return node;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            std::string_view rest = text_.substr(pos_);
            if (rest.size() >= 3 && rest[0] == '.' && rest[2] == '.') {
                char l = support::asciiUpper(rest[1]);
                if (l == 'T' || l == 'F' || l == 'Y' || l == 'N') {
                    pos_ += 3;
                    KeyNode node;
                    node.literal = Value::logical(l == 'T' || l == 'Y');
                    return node;
                }
            }
            size_t start = pos_;
            while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
                ++pos_;
            }
            KeyNode node;
            node.literal = Value::number(runtime::parseNumberText(text_.substr(start, pos_ - start)));
            return node;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string name = word();
            skipBlanks();
            if (pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] == '>') {
                // ALIAS->FIELD: the record is the order's own.
                pos_ += 2;
                skipBlanks();
                if (pos_ >= text_.size() || !(std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
                    return fail("field name expected");
                }
                name = word();
            } else if (take('(')) {
                KeyNode call;
                call.kind = KeyNode::Kind::Call;
                call.name = std::move(name);
                if (!take(')')) {
                    do {
                        call.children.push_back(MORLAC_TRY(parseSum(depth + 1)));
                    } while (take(','));
                    if (!take(')')) return fail("')' expected");
                }
                return call;
            }
            KeyNode node;
            node.kind = KeyNode::Kind::Name;
            node.name = std::move(name);
            return node;
        }
        return fail("unexpected character");
    }

    std::string word() {
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        std::string w(text_.substr(start, pos_ - start));
        for (char& ch : w) ch = support::asciiUpper(ch);
        return w;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

Result<Value> eval(const KeyNode& node, vm::VM& vm, KeyRow& row) {
    switch (node.kind) {
        case KeyNode::Kind::Literal: return node.literal;
        case KeyNode::Kind::Name: {
            if (const Value* v = row.field(node.name)) return *v;
            if (const Value* v = vm.findDyn(node.name)) return v->deref();
            return Value();
        }
        case KeyNode::Kind::Call: {
            std::vector<Value> args;
            args.reserve(node.children.size());
            for (const KeyNode& child : node.children) args.push_back(MORLAC_TRY(eval(child, vm, row)));
            if (const compiler::FunctionInfo* fn = vm.findFunction(node.name)) {
                return vm.callFunctionSync(*fn, args);
            }
            if (const vm::NativeEntry* native = vm.natives().find(node.name)) return vm::invokeNative(*native, vm, args);
            return Error("unknown function: " + node.name);
        }
        case KeyNode::Kind::Neg: return runtime::negate(MORLAC_TRY(eval(node.children[0], vm, row)));
        default: break;
    }
    Value left = MORLAC_TRY(eval(node.children[0], vm, row));
    Value right = MORLAC_TRY(eval(node.children[1], vm, row));
    Value out;
    switch (node.kind) {
        case KeyNode::Kind::Add: out = runtime::add(std::move(left), right); break;
        case KeyNode::Kind::Sub: out = runtime::sub(left, right); break;
        case KeyNode::Kind::Mul: out = runtime::mul(left, right); break;
        default:
            if (runtime::div(left, right, out) != runtime::ArithFault::None) return Error("division by zero");
            break;
    }
    if (out.isError()) return Error(out.asError().error());
    return out;
}

}  // namespace

Result<KeyExpression> KeyExpression::compile(std::string_view text) {
    Parser parser(text);
    KeyNode root = MORLAC_TRY(parser.parseAll());
    KeyExpression expr;
    expr.root_ = std::make_shared<const KeyNode>(std::move(root));
    return expr;
}

Result<Value> KeyExpression::evaluate(vm::VM& vm, KeyRow& row) const {
    return eval(*root_, vm, row);
}

bool KeyExpression::callsFunctions() const {
    std::vector<const KeyNode*> open{root_.get()};
    while (!open.empty()) {
        const KeyNode* node = open.back();
        open.pop_back();
        if (node->kind == KeyNode::Kind::Call) return true;
        for (const KeyNode& child : node->children) open.push_back(&child);
    }
    return false;
}

namespace {

// SQLite stores texts in a column whose declared type names CHAR, CLOB or
// TEXT (and no INT): such a column reads back as the texts it holds.
bool textColumn(const ColumnInfo& column) {
    return textAffinity(column.sqlType) && !contains(column.sqlType, "BLOB");
}

// A text as an SQL literal.
std::string textLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The value of a literal number, negated or not: what a built-in reads
// from that argument.
std::optional<double> literalNumber(const KeyNode& node) {
    if (node.kind == KeyNode::Kind::Neg) {
        auto inner = literalNumber(node.children[0]);
        return inner ? std::optional<double>(-*inner) : std::nullopt;
    }
    if (node.kind != KeyNode::Kind::Literal || !node.literal.isNumber()) return std::nullopt;
    return node.literal.asNumber();
}

// A count argument given as a literal, read as the built-ins read counts.
std::optional<int64_t> wholeLiteral(const KeyNode& node) {
    auto number = literalNumber(node);
    return number ? std::optional<int64_t>(runtime::saturateInt64(*number)) : std::nullopt;
}

// STR(n, nWidth, nDecimals) over a numeric column, as SQL that gives the
// built-in's text for every value the column holds: NULL reads 0, the
// infinities +Inf and -Inf, a number the 15 significant digits it reads
// as, rounded to nDecimals with ties away from zero (-0.001 keeps its sign:
// -0.00), right-aligned in nWidth, asterisks when it is wider.
//
// No rounding of SQLite's decides a digit, so every SQLite writes the same
// index: |n| * 10^d is taken apart exactly in whole numbers. y = |n| * 2^d
// is exact, and so are its whole part h and its fraction, l / 2^s with l
// whole (s is chosen so for every y from half a unit of the last decimal
// up; below that the cut fraction stays below the edge, and STR shows 0):
//     |n| * 10^d = h * 5^d + l * 5^d / 2^s = t + r / 2^s,  t and r whole.
// Read to 15 digits, the number rounds up past t + 1/2 (and STR with it)
// where r / 2^s > 1/2 - 10^-g / 2, g being 15 less the digits of t (no
// whole r lies on that edge), that is where
//     r >= 2^(s-1) - floor(2^(s-1) / 10^g),
// so N = h * 5^d + ((l * 5^d + 2^(s-1) + floor(2^(s-1) / 10^g)) >> s), whose
// last term is the first digits of 2^(s-1). The digits of t are counted on
// the rounded |n| * 10^(d+1), whose whole part has one digit more than t
// (but where r is near 0 or 2^s, far from the edge; for t = 0 it has one).
// This holds for every y, so the SQL has no other way to N: the shorter
// the key's SQL, the less a statement that names it costs to prepare (a
// program's first seek of the order). printf shows (N + 1/10) / +-10^d with d decimals:
// a tenth of the last decimal from N's digits, far less than the half that
// any printf's rounding needs, and signed when N is 0. Asterisks begin at
// the least double above the edge where the widest text that fits rounds
// up, found here exactly. Two decimals at most and 14 digits of N at most
// keep every term below 2^63; any other STR stays computed.
class StrSql {
public:
    static constexpr int64_t kMaxDecimals = 2;
    static constexpr int64_t kMaxDigits = 14;

    // Nothing where the width and decimals leave digits beyond those.
    static std::optional<std::string> of(const std::string& column, int64_t width, int64_t decimals) {
        if (width <= 0 || decimals > kMaxDecimals) return std::nullopt;
        StrSql str(column, width, std::max<int64_t>(decimals, 0));
        if (str.limit(false) > kPowers[kMaxDigits]) return std::nullopt;
        return str.sql();
    }

private:
    static constexpr int64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                          1000000000, 10000000000, 100000000000, 1000000000000,
                                          10000000000000, 100000000000000, 1000000000000000};
    // Per number of decimals: the bits s of the fraction, and 5^d.
    static constexpr int kFractionBits[] = {54, 56, 58};
    static constexpr int kFives[] = {1, 5, 25};

    StrSql(const std::string& column, int64_t width, int64_t decimals)
        : n_(column), width_(width), decimals_(decimals) {}

    // The built-in's text of a number of `units` (at d decimals), padded.
    std::string text(bool negative, int64_t units) const {
        std::string digits = std::to_string(units);
        if (digits.size() < size_t(decimals_ + 1)) digits.insert(0, size_t(decimals_ + 1) - digits.size(), '0');
        if (decimals_ > 0) digits.insert(digits.size() - size_t(decimals_), ".");
        return padded((negative ? "-" : "") + digits);
    }
    std::string padded(std::string text) const {
        if (int64_t(text.size()) > width_) return stars();
        return textLiteral(std::string(size_t(width_) - text.size(), ' ') + text);
    }
    std::string stars() const { return textLiteral(std::string(size_t(width_), '*')); }

    // The fewest units whose text is wider than the width (0: every one).
    int64_t limit(bool negative) const {
        int64_t digits = width_ - (negative ? 1 : 0) - (decimals_ > 0 ? 1 : 0);
        if (digits < decimals_ + 1) return 0;
        return digits >= int64_t(std::size(kPowers)) ? INT64_MAX : kPowers[digits];
    }

    // |n| >= mantissa / scale where STR of n overflows: the least double
    // above the number whose 15 digits round to the limit's half unit
    // below it, (limit - 1/2 - 10^-g / 2) / 10^d; a mantissa of 0 when
    // every n of that sign does.
    std::pair<int64_t, int64_t> overflowAt(int64_t limit) const {
        if (limit == 0) return {0, 1};
        int g = 15;
        for (int64_t power = limit; power > 1; power /= 10) --g;
        const int64_t numerator = 2 * kPowers[15] - kPowers[g] - 1;
        const int64_t denominator = 2 * kPowers[g + decimals_];
        double edge = double(numerator) / double(denominator);
        // The division's double lies above the edge, or the next one does
        // (it is never on it): mantissa * denominator against numerator * 2^-e.
        auto split = [](double x, int64_t& mantissa, int& exponent) {
            int e = 0;
            mantissa = int64_t(std::ldexp(std::frexp(x, &e), 53));
            exponent = e - 53;
        };
        int64_t mantissa = 0;
        int exponent = 0;
        split(edge, mantissa, exponent);
        using Wide = unsigned __int128;
        if (Wide(mantissa) * Wide(denominator) < Wide(numerator) << -exponent) {
            split(std::nextafter(edge, HUGE_VAL), mantissa, exponent);
        }
        while (mantissa % 2 == 0 && exponent < 0) {
            mantissa /= 2;
            ++exponent;
        }
        return {mantissa, int64_t(1) << -exponent};
    }

    std::string sql() const {
        const int d = int(decimals_);
        const std::string scale[] = {"1.0", "10.0", "100.0"};
        const std::string twos[] = {"1.0", "2.0", "4.0"};
        const std::string tens[] = {"10.0", "100.0", "1000.0"};
        const int s = kFractionBits[d];
        const std::string half = std::to_string(int64_t(1) << (s - 1));
        const std::string y = "abs(" + n_ + "*" + twos[d] + ")";
        const std::string whole = "CAST(" + y + " AS INTEGER)";
        const std::string fraction = "CAST((" + y + "-" + whole + ")*" + std::to_string(int64_t(1) << s) + " AS INTEGER)";
        // The first 15 - g + (digits of 2^(s-1) - 15) digits of 2^(s-1): t
        // has the digits of the rounded |n| * 10^(d+1) but one (for 0, none),
        // counted there rather than on |n| * 10^d and a test of it below 1.
        const std::string edge = "substr('" + half + "',1,length(CAST(abs(" + n_ + "*" + tens[d] + ") AS INTEGER))+" +
                                 std::to_string(half.size() - 16) + ")";
        const std::string five = kFives[d] == 1 ? "" : "*" + std::to_string(kFives[d]);
        const std::string units = whole + five + "+((" + fraction + five + "+" + half + "+" + edge + ")>>" +
                                  std::to_string(s) + ")";

        const auto [positiveMantissa, positiveScale] = overflowAt(limit(false));
        const auto [negativeMantissa, negativeScale] = overflowAt(limit(true));
        // n * scale, exact (a power of two), against the mantissa of the
        // edge, on either side of 0.
        const std::string overflows =
            n_ + "*" + std::to_string(positiveScale) + ">=" + std::to_string(positiveMantissa) + " OR " +
            (negativeMantissa == 0 ? n_ + "<0"
                                   : n_ + "*" + std::to_string(negativeScale) + "<=" + std::to_string(-negativeMantissa));
        // 9e999 reads as the infinity in every SQLite. NULL reads 0: the
        // comparisons are NULL, and so is every term below, and printf of
        // NULL writes 0 (at the width, which is too narrow for it only when
        // it is for every number).
        const std::string zero = text(false, 0);
        return "CASE WHEN " + n_ + "=9e999 THEN " + padded("+Inf") + " WHEN " + n_ + "=-9e999 THEN " + padded("-Inf") +
               (zero == stars() ? " WHEN " + n_ + " IS NULL THEN " + zero : std::string()) + " WHEN " + overflows +
               " THEN " + stars() + " ELSE printf('%" + std::to_string(width_) + "." +
               std::to_string(d) + "f',(" + units + "+0.1)/CASE WHEN " + n_ + "<0 THEN -" + scale[d] + " ELSE " +
               scale[d] + " END) END";
    }

    std::string n_;  // the column, quoted
    int64_t width_;
    int64_t decimals_;
};

struct SqlKey {
    const std::vector<ColumnInfo>& columns;
    const std::function<bool(std::string_view)>& ownFunction;

    const ColumnInfo* column(const std::string& name) const {
        for (const ColumnInfo& c : columns) {
            if (c.name == name && textColumn(c)) return &c;
        }
        return nullptr;
    }

    // A column whose values read as numbers.
    const ColumnInfo* numberColumn(const std::string& name) const {
        for (const ColumnInfo& c : columns) {
            if (c.name == name && !textColumn(c) && dbGenSQLiteType(c.sqlType).letter == "N") return &c;
        }
        return nullptr;
    }

    // A date column's text as DTOS gives it (dtos) or as a key of the
    // field alone: eight blanks for the empty date (NULL, empty or blank),
    // YYYYMMDD of a day stored as YYYYMMDD or DD/MM/YYYY; anything else does
    // not read as a date: DTOS gives the empty text, the key the stored text.
    static std::string dateText(const ColumnInfo& c, bool dtos) {
        const std::string n = quoteIdentifier(c.name);
        // A day of the calendar: the month's days, one more on 29 February
        // of a leap year (the year's place in the 400 years of the rule).
        static const std::string leap = [] {
            std::string years;
            for (int y = 0; y < 400; ++y) years += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? '1' : '0';
            return "'" + years + "'";
        }();
        auto isDay = [](const std::string& y, const std::string& m, const std::string& d, const std::string& feb29) {
            return m + " BETWEEN 1 AND 12 AND " + d + " BETWEEN 1 AND substr('312831303130313130313031'," + m +
                   "*2-1,2)+(" + feb29 + ")*substr(" + leap + "," + y + "%400+1,1)";
        };
        const std::string v = "(" + n + "+0)";  // YYYYMMDD as a number
        auto at = [&](int place, int digits) {
            return "(substr(" + n + "," + std::to_string(place) + "," + std::to_string(digits) + ")+0)";
        };
        const std::string other = dtos ? "''" : "CAST(" + n + " AS TEXT)";
        // A key of the field alone is the stored text of YYYYMMDD, a day or not.
        const std::string compact =
            dtos ? " WHEN length(" + n + ")=8 AND " + n + " NOT GLOB '*[^0-9]*' AND " +
                       isDay(v + "/10000", v + "/100%100", v + "%100", v + "%10000=229") + " THEN " + n
                 : "";
        return "CASE WHEN " + n + " IS NULL THEN '        ' WHEN typeof(" + n + ")<>'text' THEN " + other +
               " WHEN trim(" + n + ")='' THEN '        '" + compact + " WHEN " + n +
               " GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]' AND " +
               isDay(at(7, 4), at(4, 2), at(1, 2), "substr(" + n + ",1,5)='29/02'") + " THEN substr(" + n +
               ",7,4)||substr(" + n + ",4,2)||substr(" + n + ",1,2) ELSE " + other + " END";
    }

    // The SQL of a node whose value is a text; nothing when it is not one
    // SQL can give.
    std::optional<std::string> text(const KeyNode& node) const {
        switch (node.kind) {
            case KeyNode::Kind::Literal:
                if (!node.literal.isString()) return std::nullopt;
                return textLiteral(node.literal.stringView());
            case KeyNode::Kind::Name: {
                const ColumnInfo* c = column(node.name);
                if (!c || dateType(c->sqlType)) return std::nullopt;
                // Bytes stored as a BLOB read as the text of those bytes.
                return "ifnull(CAST(" + quoteIdentifier(c->name) + " AS TEXT),'')";
            }
            case KeyNode::Kind::Call:
                if (ownFunction(node.name)) return std::nullopt;
                return call(node);
            case KeyNode::Kind::Add: {
                auto left = text(node.children[0]);
                auto right = left ? text(node.children[1]) : std::nullopt;
                if (!right) return std::nullopt;
                return *left + " || " + *right;
            }
            default: return std::nullopt;
        }
    }

    // The built-ins of texts SQL computes alike: DTOS of a date field, STR
    // of a numeric field with a literal width and decimals, SUBSTR of a
    // text with literal start and count (bytes, as the built-in counts).
    std::optional<std::string> call(const KeyNode& node) const {
        const std::vector<KeyNode>& args = node.children;
        if (node.name == "DTOS" && args.size() == 1 && args[0].kind == KeyNode::Kind::Name) {
            const ColumnInfo* c = column(args[0].name);
            if (!c || !dateType(c->sqlType)) return std::nullopt;
            return dateText(*c, true);
        }
        if (node.name == "STR" && (args.size() == 2 || args.size() == 3) && args[0].kind == KeyNode::Kind::Name) {
            const ColumnInfo* c = numberColumn(args[0].name);
            auto width = wholeLiteral(args[1]);
            auto decimals = args.size() == 3 ? wholeLiteral(args[2]) : std::optional<int64_t>(0);
            if (!c || !width || !decimals) return std::nullopt;
            return StrSql::of(quoteIdentifier(c->name), *width, *decimals);
        }
        if (node.name == "SUBSTR" && (args.size() == 2 || args.size() == 3)) {
            auto start = wholeLiteral(args[1]);
            auto count = args.size() == 3 ? wholeLiteral(args[2]) : std::optional<int64_t>(INT64_MAX);
            auto inner = start && count ? text(args[0]) : std::nullopt;
            if (!inner) return std::nullopt;
            if (*count <= 0) return "''";
            // A start below 1 means 1; the count runs to the end at most.
            // SQLite's substr of an empty BLOB is NULL: the empty text here.
            std::string sql = "ifnull(CAST(substr(CAST(" + *inner + " AS BLOB)," +
                              std::to_string(std::max<int64_t>(*start, 1));
            if (args.size() == 3) sql += "," + std::to_string(*count);
            return sql + ") AS TEXT),'')";
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::string> KeyExpression::sql(const std::vector<ColumnInfo>& columns,
                                              const std::function<bool(std::string_view)>& ownFunction) const {
    SqlKey translator{columns, ownFunction};
    // A date field alone is a key too (its value is a date, whose key text
    // is its YYYYMMDD), and so is a numeric field alone, keyed by its value.
    if (root_->kind == KeyNode::Kind::Name) {
        if (const ColumnInfo* c = translator.column(root_->name); c && dateType(c->sqlType)) return SqlKey::dateText(*c, false);
        for (const ColumnInfo& c : columns) {
            if (c.name != root_->name || dbGenSQLiteType(c.sqlType).letter != "N") continue;
            // As the field reads: NULL as 0, a whole number past 2^53 as the
            // double it reads as (several of them are one), bytes as their
            // text, a text or any other number as it is.
            const std::string n = quoteIdentifier(c.name);
            return "CASE typeof(" + n + ") WHEN 'integer' THEN CASE WHEN " + n +
                   " BETWEEN -9007199254740992 AND 9007199254740992 THEN " + n + " ELSE CAST(" + n +
                   " AS REAL) END WHEN 'null' THEN 0 WHEN 'blob' THEN CAST(" + n + " AS TEXT) ELSE " + n + " END";
        }
    }
    return translator.text(*root_);
}

std::string KeyExpression::keyText(const Value& raw) {
    const Value& v = raw.deref();
    if (v.isString()) return std::string(v.stringView());
    if (v.isNil()) return {};
    if (v.isLogical()) return v.asLogical() ? "T" : "F";
    if (v.isDate()) {
        if (v.asDate().isEmpty()) return std::string(8, ' ');
        return dateDigits(v.asDate());
    }
    if (v.isNumber()) {
        std::string text = runtime::numberText(v.asNumber());
        if (text.size() < 20) text.insert(0, 20 - text.size(), ' ');
        return text;
    }
    return v.string();
}

// ---------------------------------------------------------------------------
// Keys as SQLite compares them
// ---------------------------------------------------------------------------

KeyValue KeyValue::of(const Value& raw) {
    KeyValue key;
    key.assign(raw);
    return key;
}

void KeyValue::assign(const Value& raw) {
    const Value& v = raw.deref();
    number = v.isNumber();
    if (number) {
        value = v.asNumber();
    } else if (v.isString()) {
        text.assign(v.stringView());
    } else {
        text = KeyExpression::keyText(v);
    }
}

void KeyValue::bind(sqlite3_stmt* stmt, int index, sqlite3_destructor_type destructor) const {
    if (number) {
        sqlite3_bind_double(stmt, index, value);
    } else {
        sqlite3_bind_text64(stmt, index, text.data(), text.size(), destructor, SQLITE_UTF8);
    }
}

bool KeyValue::above(KeyValue& next) const {
    if (number) {
        next = KeyValue{true, std::nextafter(value, HUGE_VAL), {}};
        return true;
    }
    // The texts that begin with this one lie below its last byte raised
    // by one (after the bytes 0xFF at its end are dropped).
    std::string bound = text;
    while (!bound.empty() && static_cast<unsigned char>(bound.back()) == 0xFF) bound.pop_back();
    if (bound.empty()) return false;
    bound.back() = char(static_cast<unsigned char>(bound.back()) + 1);
    next = ofText(bound);
    return true;
}

}  // namespace morlac::db
