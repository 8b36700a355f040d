// Key expressions of orders: a small parser and evaluator over a record's fields.
#include "db/key_expressions.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "db/column_types.h"
#include "db/sqlite_engine.h"
#include "db/stored_columns.h"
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

namespace {

// SQLite stores texts in a column whose declared type names CHAR, CLOB or
// TEXT (and no INT): such a column reads back as the texts it holds.
bool textColumn(const ColumnInfo& column) {
    const std::string& type = column.sqlType;
    if (contains(type, "INT") || contains(type, "BLOB")) return false;
    return contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT");
}

struct SqlKey {
    const std::vector<ColumnInfo>& columns;
    const std::function<bool(std::string_view)>& ownFunction;

    const ColumnInfo* column(const std::string& name) const {
        for (const ColumnInfo& c : columns) {
            if (c.name == name && textColumn(c)) return &c;
        }
        return nullptr;
    }

    // A date column as its key text: YYYYMMDD as stored, eight blanks for
    // the empty date (NULL, empty or blank).
    static std::string dateText(const ColumnInfo& c) {
        std::string name = quoteIdentifier(c.name);
        return "CASE WHEN trim(ifnull(" + name + ", '')) = '' THEN '        ' ELSE " + name + " END";
    }

    // The SQL of a node whose value is a text; nothing when it is not one
    // SQL can give.
    std::optional<std::string> text(const KeyNode& node) const {
        switch (node.kind) {
            case KeyNode::Kind::Literal:
                if (!node.literal.isString()) return std::nullopt;
                return "'" + replaceQuotes(node.literal.stringView()) + "'";
            case KeyNode::Kind::Name: {
                const ColumnInfo* c = column(node.name);
                if (!c || dateType(c->sqlType)) return std::nullopt;
                return "ifnull(" + quoteIdentifier(c->name) + ", '')";
            }
            case KeyNode::Kind::Call: {
                if (node.name != "DTOS" || node.children.size() != 1 || ownFunction(node.name)) return std::nullopt;
                const KeyNode& arg = node.children[0];
                if (arg.kind != KeyNode::Kind::Name) return std::nullopt;
                const ColumnInfo* c = column(arg.name);
                if (!c || !dateType(c->sqlType)) return std::nullopt;
                return dateText(*c);
            }
            case KeyNode::Kind::Add: {
                auto left = text(node.children[0]);
                auto right = left ? text(node.children[1]) : std::nullopt;
                if (!right) return std::nullopt;
                return *left + " || " + *right;
            }
            default: return std::nullopt;
        }
    }

    static std::string replaceQuotes(std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c == '\'') out += '\'';
            out += c;
        }
        return out;
    }
};

}  // namespace

std::optional<std::string> KeyExpression::sql(const std::vector<ColumnInfo>& columns,
                                              const std::function<bool(std::string_view)>& ownFunction) const {
    SqlKey translator{columns, ownFunction};
    // A date field alone is a key too (its value is a date, whose key text
    // is its YYYYMMDD), and so is a numeric field alone, keyed by its value.
    if (root_->kind == KeyNode::Kind::Name) {
        if (const ColumnInfo* c = translator.column(root_->name); c && dateType(c->sqlType)) return SqlKey::dateText(*c);
        for (const ColumnInfo& c : columns) {
            if (c.name == root_->name && dbGenSQLiteType(c.sqlType).letter == "N")
                return "ifnull(" + quoteIdentifier(c.name) + ", 0)";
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

}  // namespace morlac::db
