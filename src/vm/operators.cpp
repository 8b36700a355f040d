// The general path of the binary operators: operator overloading on program
// classes, then the value model's operators on built-in kinds.
#include <string>
#include <string_view>

#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "vm/program.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using compiler::Opcode;
using runtime::Value;

namespace {

// The overload method each operator offers to the left operand's class;
// empty for operators that are never overloaded.
std::string_view overloadMethod(Opcode op) {
    switch (op) {
    case Opcode::ADD: return "OPERATOR_ADD";
    case Opcode::SUB: return "OPERATOR_SUB";
    case Opcode::MUL: return "OPERATOR_MULT";
    case Opcode::DIV: return "OPERATOR_DIV";
    case Opcode::EQ: return "OPERATOR_COMPARE";
    default: return {};
    }
}

}  // namespace

// ADD or SUB of two values that are not two numbers, worked out where they
// lie when the operators' answer takes no general step: a near date (in a
// fixed zone, for a sum) and a number, in either order for ADD, the days
// between two near dates for SUB, and ADD of a text and a text, a number,
// a date, a logical or Nil (the right one's text form joined). The answer
// takes left's place; right is left Nil or an inline kind. False, with
// nothing changed, otherwise.
bool arithmeticInPlace(Opcode op, Value& left, Value& right) {
    runtime::Date moved;
    if (op == Opcode::ADD) {
        if (left.isString() && (right.isString() || !right.isHeap())) {
            // The text form of an inline kind is a few hundred bytes at most.
            std::string scratch;
            std::string_view joined = right.isString() ? right.stringView() : (right.appendText(scratch), scratch);
            if (!runtime::joinFits(left.asString().size(), joined.size())) return false;
            // A text only the stack holds grows in place.
            Value sum = runtime::concatInto(std::move(left), joined);
            right = Value();
            left = std::move(sum);
            return true;
        }
        if (left.isDate() && right.isNumber() && runtime::movedNearDate(left.asDate(), right.asNumber(), moved)) {
            left = Value::date(moved);
            return true;
        }
        if (left.isNumber() && right.isDate() && runtime::movedNearDate(right.asDate(), left.asNumber(), moved)) {
            left = Value::date(moved);
            return true;
        }
        return false;
    }
    if (op != Opcode::SUB || !left.isDate()) return false;
    if (right.isDate()) {
        if (!runtime::isNearDate(left.asDate()) || !runtime::isNearDate(right.asDate())) return false;
        left = Value::number(double(runtime::nearWallDay(left.asDate()) - runtime::nearWallDay(right.asDate())));
        return true;
    }
    if (!right.isNumber() || !runtime::movedNearDate(left.asDate(), -right.asNumber(), moved)) return false;
    left = Value::date(moved);
    return true;
}

support::Result<bool> Machine::tryOperatorOverload(const Value& left, const Value& right, std::string_view method,
                                              std::string_view upperMethod) {
    // Only the left operand's class is asked: an object on the right of a
    // number never is.
    if (method.empty() || !left.isObject()) return false;
    if (!program_->findMethod(left.asObject().className(), method).found) return false;
    size_t depth = frames_.size();
    MORLAC_TRY(push(left));
    MORLAC_TRY(push(right));
    MORLAC_TRY(callMethod(method, upperMethod, 1));
    if (frames_.size() > depth) {
        // The method's frames run nested inside this instruction; its result
        // is used as it is (OPERATOR_COMPARE may answer any value).
        Value result = MORLAC_TRY(runNested(depth));
        MORLAC_TRY(push(std::move(result)));
    }
    return true;
}

support::Status Machine::binaryOperator(Opcode op) {
    if (stackTop_ >= 2 && arithmeticInPlace(op, stack_[stackTop_ - 2], stack_[stackTop_ - 1])) {
        --stackTop_;
        return {};
    }
    Value right = pop();
    Value left = pop();
    std::string_view method = overloadMethod(op);
    if (!method.empty() && left.isObject()) {
        // The method names are already upper case.
        bool applied = MORLAC_TRY(tryOperatorOverload(left, right, method, method));
        if (applied) return {};
    }
    switch (op) {
    case Opcode::ADD:
    case Opcode::CONCAT: {
        // A join past the string cap answers the refusal as an ErrorValue.
        Value out = op == Opcode::ADD ? runtime::add(std::move(left), right) : runtime::concat(left, right);
        if (out.isError()) return raiseError(std::move(out));
        return push(std::move(out));
    }
    case Opcode::SUB: return push(runtime::sub(left, right));
    case Opcode::MUL: return push(runtime::mul(left, right));
    case Opcode::POW: return push(runtime::power(left, right));
    case Opcode::DIV:
    case Opcode::MOD: {
        Value out;
        runtime::ArithFault fault = op == Opcode::DIV ? runtime::div(left, right, out) : runtime::mod(left, right, out);
        if (fault != runtime::ArithFault::None) return raiseError(runtime::faultError(fault));
        return push(std::move(out));
    }
    case Opcode::EQ: return push(Value::logical(left.equals(right)));
    case Opcode::NEQ: return push(Value::logical(!left.equals(right)));
    case Opcode::LT: return push(Value::logical(runtime::relCmp(left, right) < 0));
    case Opcode::GT: return push(Value::logical(runtime::relCmp(left, right) > 0));
    case Opcode::LTE: return push(Value::logical(runtime::relCmp(left, right) <= 0));
    case Opcode::GTE: return push(Value::logical(runtime::relCmp(left, right) >= 0));
    case Opcode::AND: return push(Value::logical(runtime::logicAnd(left, right)));
    case Opcode::OR: return push(Value::logical(runtime::logicOr(left, right)));
    case Opcode::DOLLAR: return push(Value::logical(runtime::dollar(left, right)));
    default: return support::Error("unknown opcode: " + std::string(compiler::opcodeName(int64_t(op))));
    }
}

}  // namespace morlac::vm
