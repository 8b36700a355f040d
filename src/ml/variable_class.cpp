// The built-in class Variable: differentiable values over tensors, the
// operations that grow a graph and BACKWARD, with 1-based rows and classes
// on the language side. Failures are catchable errors prefixed
// "Variable: ", but for the constructor's own messages and one uncatchable
// failure of FROMARRAY.
#include "ml/variable_class.h"

#include "ml/families.h"

namespace morlac::ml {

using runtime::Value;

constexpr std::string_view kVariableClassName = "Variable";

VariablePtr variableOf(const Value& value) {
    const auto* state = nativeStateOf<const VariableState>(value);
    return state ? state->variable : nullptr;
}

Value newVariableObject(VariablePtr variable) {
    static const BuiltinClass* const registered = nativeTable().findClass(kVariableClassName);
    auto state = std::make_unique<VariableState>();
    state->variable = std::move(variable);
    return newObjectHolding(registered, kVariableClassName, std::move(state));
}

support::Error variableError(std::string_view message) { return classError(kVariableClassName, message); }

support::Result<VariablePtr> variableArgument(const Value& arg) {
    if (!arg.isObject()) return variableError("argumento não é um objeto Variable");
    VariablePtr v = variableOf(arg);
    if (!v) return variableError("objeto sem estado interno de Variable");
    return v;
}

Answer variableAnswer(VariableResult result) {
    if (!result.ok()) return variableError(result.error().message());
    return newVariableObject(std::move(result.value()));
}

namespace {

std::unique_ptr<runtime::NativeState> newVariableState() {
    auto state = std::make_unique<VariableState>();
    auto empty = std::make_shared<Tensor>();
    empty->shape = {0};
    state->variable = Variable::leaf(std::move(empty));
    return state;
}

// The receiver's node, or the failure of every method on an object whose
// slot holds none (a program's own class named Variable).
support::Result<VariablePtr> selfVariable(const Value& self) {
    VariablePtr v = variableOf(self);
    if (!v) return variableError("objeto sem estado interno de Variable");
    return v;
}

// Replaces self's node (NEW, FROMARRAY); graphs, optimisers and objects
// that held the old one keep it.
Answer install(const Value& self, TensorPtr value) {
    auto* state = nativeStateOf<VariableState>(self);
    if (!state) return variableError("objeto sem estado interno de Variable");
    state->variable = Variable::leaf(std::move(value));
    return self;
}

Answer variableNew(VM&, const Value& self, Args args) {
    const Value& arg = getArg(args, 0);
    if (!arg.isObject()) return raiseError("Variable:New requer um objeto Tensor");
    TensorPtr t = tensorOf(arg);
    if (!t) return raiseError("Variable:New: objeto não é Tensor");
    return install(self, std::move(t));
}

Answer variableFromArray(VM&, const Value& self, Args args) {
    Shape shape = shapeFromArg(getArg(args, 1));
    // NOTE: a negative dimension is an ordinary error, which no TRY
    // catches: it ends the run.
    for (int64_t d : shape)
        if (d < 0) return support::Error("forma com dimensão negativa: " + shapeText(shape));
    TensorResult made = Tensor::fromData(floatsFromArg(getArg(args, 0)), std::move(shape));
    if (!made.ok()) return variableError(made.error().message());
    return install(self, std::make_shared<Tensor>(std::move(made.value())));
}

Answer variableValue(VM&, const Value& self, Args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return newTensorObject(a->value);
}

Answer variableGrad(VM&, const Value& self, Args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    if (a->grad) return newTensorObject(a->grad);
    // Zeros for the asking; the node still has no gradient.
    return newTensorObject(std::move(Tensor::zeros(a->value->shape, a->value->dtype).value()));
}

template <VariableResult (Variable::*Op)(const VariablePtr&)>
Answer binaryMethod(VM&, const Value& self, Args args) {
    VariablePtr b = MORLAC_TRY(variableArgument(getArg(args, 0)));
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return variableAnswer(((*a).*Op)(b));
}

template <VariablePtr (Variable::*Op)()>
Answer unaryMethod(VM&, const Value& self, Args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return newVariableObject(((*a).*Op)());
}

Answer variableReshape(VM&, const Value& self, Args args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return variableAnswer(a->reshape(shapeFromArg(getArg(args, 0))));
}

Answer variableIndexRows(VM&, const Value& self, Args args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return variableAnswer(a->indexRows(positionsFromArg(getArg(args, 0))));
}

Answer variableSoftmaxCE(VM&, const Value& self, Args args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    return variableAnswer(a->softmaxCE(positionsFromArg(getArg(args, 0))));
}

Answer variableBackward(VM&, const Value& self, Args) {
    VariablePtr a = MORLAC_TRY(selfVariable(self));
    if (support::Status done = a->backward(); !done.ok()) return variableError(done.error().message());
    return self;
}

constexpr MethodEntry kVariableMethods[] = {
    {"NEW", variableNew},
    {"FROMARRAY", variableFromArray},
    {"VALUE", variableValue},
    {"GRAD", variableGrad},
    {"ADD", binaryMethod<&Variable::add>},
    {"MUL", binaryMethod<&Variable::mul>},
    {"MATMUL", binaryMethod<&Variable::matMul>},
    {"MSE", binaryMethod<&Variable::mse>},
    {"SUM", unaryMethod<&Variable::sum>},
    {"MEAN", unaryMethod<&Variable::mean>},
    {"RELU", unaryMethod<&Variable::relu>},
    {"TANH", unaryMethod<&Variable::tanh>},
    {"SIGMOID", unaryMethod<&Variable::sigmoid>},
    {"GELU", unaryMethod<&Variable::gelu>},
    {"RESHAPE", variableReshape},
    {"INDEXROWS", variableIndexRows},
    {"SOFTMAXCE", variableSoftmaxCE},
    {"BACKWARD", variableBackward},
};

constexpr ClassEntry kVariableClass{
    .name = kVariableClassName,
    .methods = kVariableMethods,
    .state = newVariableState,
    .unknownMethod = unknownMethodOf<kVariableClassName>,
};

}  // namespace

void registerVariableClass(NativeTable& table) { table.addClass("ml/variable_class.cpp", kVariableClass); }

}  // namespace morlac::ml
