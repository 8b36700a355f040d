// The general path of the binary operators: operator overloading on program
// classes, then the value model's operators on built-in kinds.
#include "vm/program.h"
#include "vm/vm.h"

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

support::Result<bool> VM::tryOperatorOverload(const Value& left, const Value& right, std::string_view method,
                                              std::string_view upperMethod) {
    // Only the left operand's class is asked: an object on the right of a
    // number never is.
    if (method.empty() || !left.isObject()) return false;
    if (!program_->findMethod(left.asObject().className, method).found) return false;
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

support::Status VM::binaryOperator(Opcode op) {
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
