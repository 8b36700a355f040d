// The built-in class Tensor: creation, element access, arithmetic with
// broadcasting, reductions, shape changes, products and the decompositions,
// with 1-based positions on the language side. Every failure is a catchable
// error prefixed "Tensor: ".
#include "ml/tensor_class.h"

#include "ml/families.h"
#include "vm/builtin.h"

namespace morlac::ml {

using runtime::Value;

// Gives null when the value holds no TensorState; selfTensor, argumentTensor and install turn that
// null into an error. The returned pointer shares ownership, so the tensor outlives a later swap
// of the object's slot.
TensorPtr tensorOf(const Value& value) {
    const auto* state = nativeStateOf<const TensorState>(value);
    return state ? state->tensor : nullptr;
}

namespace {

std::unique_ptr<runtime::NativeState> newTensorState() {
    auto state = std::make_unique<TensorState>();
    state->tensor = std::make_shared<Tensor>();
    // An empty shape counts as one element, which would contradict the empty data list. The single
    // dimension 0 gives a count of 0 and keeps the tensor's invariant until NEW, RAND or FROMARRAY
    // installs another.
    state->tensor->shape = {0};
    return state;
}

}  // namespace

// Without a registered class the object is made from the bare class name. In both cases the given
// state replaces whatever the new object had in its native slot.
Value newObjectHolding(const BuiltinClass* registered, std::string_view className,
                       std::unique_ptr<runtime::NativeState> state) {
    Value object = registered ? registered->newObject() : runtime::newObject(className);
    object.asObject().native = std::move(state);
    return object;
}

Value newTensorObject(TensorPtr t) {
    // Looked up once, on the first call, and kept for the life of the process. The class has to be
    // in the table by then, since a null found here would send every later result down the by-name
    // route of newObjectHolding.
    static const BuiltinClass* const registered = nativeTable().findClass("Tensor");
    auto state = std::make_unique<TensorState>();
    state->tensor = std::move(t);
    return newObjectHolding(registered, "Tensor", std::move(state));
}

Value newTensorObject(Tensor t) { return newTensorObject(std::make_shared<Tensor>(std::move(t))); }

// Joins class and message, so "Tensor" with "tensor vazio" reads "Tensor: tensor vazio". The
// message must arrive without a prefix, or it would appear twice.
support::Error classError(std::string_view className, std::string_view message) {
    std::string text(className);
    text += ": ";
    text += message;
    return raiseError(std::move(text));
}

// Anything but an array gives the empty shape, which counts as one element, so NEW with no array
// makes a one-element tensor. Negative dimensions pass through unchanged; the creating methods
// reject them with checkShape.
Shape shapeFromArg(const Value& value) {
    Shape shape;
    if (!value.isArray()) return shape;
    for (const Value& e : value.asArray().elements) shape.push_back(runtime::saturateInt64(runtime::toFloat(e)));
    return shape;
}

// Turns the language's 1-based positions into 0-based ones: [1, 3] becomes [0, 2], and a 0 becomes
// -1. No range is checked here; that is left to the tensor operation that receives the list.
std::vector<int64_t> positionsFromArg(const Value& value) {
    std::vector<int64_t> positions = shapeFromArg(value);
    // INT64_MIN stays as it is because subtracting 1 from it would overflow, which is undefined
    // for signed integers. It is negative either way, so it can't turn into a valid position.
    for (int64_t& p : positions) p = p == INT64_MIN ? p : p - 1;
    return positions;
}

// Each element is narrowed to float32 here, before the tensor exists. A value that is not an array
// gives an empty list, which fromData accepts only for a shape of zero elements.
std::vector<float> floatsFromArg(const Value& value) {
    std::vector<float> out;
    if (!value.isArray()) return out;
    out.reserve(value.asArray().elements.size());
    for (const Value& e : value.asArray().elements) out.push_back(float(runtime::toFloat(e)));
    return out;
}

// The 64-bit counterpart of floatsFromArg. It is separate because a value such as 0.1 would lose
// digits for good if it passed through float32 on its way to a float64 tensor.
std::vector<double> floats64FromArg(const Value& value) {
    std::vector<double> out;
    if (!value.isArray()) return out;
    out.reserve(value.asArray().elements.size());
    for (const Value& e : value.asArray().elements) out.push_back(runtime::toFloat(e));
    return out;
}

// No number means no axis, and each caller picks its own meaning: SOFTMAX takes the last axis, the
// reductions take the whole tensor. A number is shifted to 0-based, so 2 becomes 1 and 0 becomes
// -1, which the tensor operation then has to judge.
std::optional<int64_t> axisArg(Args args) {
    const Value& axis = getArg(args, 0);
    if (!axis.isNumber()) return std::nullopt;
    int64_t n = runtime::saturateInt64(axis.asNumber());
    return n == INT64_MIN ? n : n - 1;
}

// The result is flat and in row-major order, so a [2 3] tensor gives six numbers and its shape is
// not carried along. The limit is tested before any storage is reserved, and the error text has no
// prefix because callers add their own.
support::Result<Value> tensorToArray(const Tensor& t) {
    if (t.size() > int64_t(runtime::ArrayData::kMaxElements)) {
        return support::Error("tensor com " + std::to_string(t.size()) + " elementos excede o limite de " +
                              std::to_string(runtime::ArrayData::kMaxElements) + " elementos de um array");
    }
    std::vector<Value> elements;
    elements.reserve(size_t(t.size()));
    for (int64_t i = 0; i < t.size(); ++i) elements.push_back(runtime::newNumber(t.get(i)));
    return runtime::newArray(std::move(elements));
}

namespace {

constexpr std::string_view kTensorClassName = "Tensor";

support::Error fail(std::string_view message) { return classError(kTensorClassName, message); }

// The receiver's tensor, or the failure every method gives on an object
// whose slot holds none (a program's own class named Tensor).
support::Result<TensorPtr> selfTensor(const Value& self) {
    // Methods hold this shared pointer for the whole call, so the tensor stays alive even if the
    // object's slot is given another one meanwhile.
    TensorPtr t = tensorOf(self);
    if (!t) return fail("objeto sem estado interno de tensor");
    return t;
}

// The tensor of a two-operand method's argument.
support::Result<TensorPtr> argumentTensor(Args args) {
    const Value& arg = getArg(args, 0);
    // A non-object and an object without a tensor are told apart so that each gets its own
    // message.
    if (!arg.isObject()) return fail("argumento não é um objeto Tensor");
    TensorPtr t = tensorOf(arg);
    if (!t) return fail("objeto sem estado interno de tensor");
    return t;
}

// An operation's result as a new Tensor object, or its failure prefixed.
Answer answer(TensorResult result) {
    if (!result.ok()) return fail(result.error().message());
    return newTensorObject(std::move(result.value()));
}

// For results that are not a single tensor, such as numbers, positions and pairs. Success passes
// through untouched; a failure gets the class prefix that answer adds for tensors.
template <typename T>
support::Result<T> prefixed(support::Result<T> result) {
    if (!result.ok()) return fail(result.error().message());
    return result;
}

// Order matters to programs: QR gives Q then R, EIGSYM eigenvalues then eigenvectors, EIG real
// then imaginary parts.
Value pairArray(std::pair<Tensor, Tensor> pair) {
    return runtime::newArray({newTensorObject(std::move(pair.first)), newTensorObject(std::move(pair.second))});
}

// Replaces self's tensor (NEW, RAND, FROMARRAY); holders of the old one
// keep it.
Answer install(const Value& self, TensorResult made) {
    // Both checks come before the assignment, so a failed creation leaves self with the tensor it
    // had.
    if (!made.ok()) return fail(made.error().message());
    if (!tensorOf(self)) return fail("objeto sem estado interno de tensor");
    // The cast relies on the tensorOf check above, which proved that the slot holds a TensorState.
    // A fresh Tensor is allocated instead of overwriting the old one in place, since other objects
    // may share it.
    static_cast<TensorState&>(*self.asObject().native).tensor = std::make_shared<Tensor>(std::move(made.value()));
    return self;
}

// NEW, RAND and FROMARRAY refuse negative dimensions before anything else.
support::Status checkShape(const Shape& shape) {
    // Zero is allowed: [0 3] is a valid shape with no elements.
    for (int64_t d : shape)
        if (d < 0) return fail("forma com dimensão negativa: " + shapeText(shape));
    return {};
}

// ---- creation -------------------------------------------------------------

Answer tensorNew(VM&, const Value& self, Args args) {
    Shape shape = shapeFromArg(getArg(args, 0));
    MORLAC_TRY(checkShape(shape));
    const Value& type = getArg(args, 1);
    // Only the exact text "float64" selects 64 bits; any other value, or none, gives float32.
    bool wide = type.isString() && type.stringView() == "float64";
    return install(self, Tensor::zeros(std::move(shape), wide ? DType::Float64 : DType::Float32));
}

Answer tensorRand(VM&, const Value& self, Args args) {
    Shape shape = shapeFromArg(getArg(args, 0));
    MORLAC_TRY(checkShape(shape));
    const Value& scale = getArg(args, 1);
    // The default scale of 1 gives elements in [-1, 1). With scale 0.5, a draw of 0.25 becomes
    // (0.25 + 0.25 - 1) * 0.5 = -0.25.
    return install(self, Tensor::rand(std::move(shape), scale.isNumber() ? float(scale.asNumber()) : 1.0f));
}

Answer tensorFromArray(VM&, const Value& self, Args args) {
    Shape shape = shapeFromArg(getArg(args, 1));
    MORLAC_TRY(checkShape(shape));
    const Value& type = getArg(args, 2);
    // The type is decided before the elements are read, so float64 data never goes through the
    // float32 conversion.
    if (type.isString() && type.stringView() == "float64")
        return install(self, Tensor::fromData64(floats64FromArg(getArg(args, 0)), std::move(shape)));
    return install(self, Tensor::fromData(floatsFromArg(getArg(args, 0)), std::move(shape)));
}

// ---- queries ----------------------------------------------------------------

Answer tensorShape(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    std::vector<Value> dims;
    for (int64_t d : t->shape) dims.push_back(runtime::newNumber(double(d)));
    return runtime::newArray(std::move(dims));
}

Answer tensorDType(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return runtime::newString(dtypeName(t->dtype));
}

Answer tensorSize(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // The element limit of 2^28 is far below 2^53, so the count is exact as a double.
    return runtime::newNumber(double(t->size()));
}

Answer tensorToArrayMethod(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return prefixed(tensorToArray(*t));
}

Answer tensorGet(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // The element is read through a float32 even from a float64 tensor: a stored 0.1 comes back as
    // about 0.10000000149. TOARRAY returns the full 64-bit value.
    float x = MORLAC_TRY(prefixed(t->at(positionsFromArg(getArg(args, 0)))));
    return runtime::newNumber(double(x));
}

Answer tensorSet(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // The position is resolved before anything is written, so a bad index leaves the tensor
    // unchanged. It uses offset and set rather than setAt, which takes a float32 and would round
    // the value for a float64 tensor.
    int64_t position = MORLAC_TRY(prefixed(t->offset(positionsFromArg(getArg(args, 0)))));
    double value = runtime::toFloat(getArg(args, 1));
    // A float64 tensor keeps the full value; a float32 one rounds it.
    t->set(position, t->isFloat64() ? value : double(float(value)));
    return self;
}

// ---- element-wise -------------------------------------------------------------

template <TensorResult (Tensor::*Op)(const Tensor&) const>
Answer binaryMethod(VM&, const Value& self, Args args) {
    // The receiver is the left operand and the argument the right one, which matters for SUB, DIV,
    // MATMUL and SOLVE. Only the right operand is broadcast, so swapping the two can turn a valid
    // call into a failure.
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    TensorPtr other = MORLAC_TRY(argumentTensor(args));
    return answer(((*t).*Op)(*other));
}

template <Tensor (Tensor::*Op)(double) const>
Answer scalarMethod(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // These operations return a plain Tensor and have no failure to prefix, so the result is
    // wrapped directly instead of going through answer.
    return newTensorObject(((*t).*Op)(runtime::toFloat(getArg(args, 0))));
}

template <Tensor (Tensor::*Op)() const>
Answer unaryMethod(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return newTensorObject(((*t).*Op)());
}

template <DType Type>
Answer convertMethod(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // When the type already matches, asDType returns the same tensor, so the new object shares it
    // with self and a SET on one is seen through the other. A real conversion gives an independent
    // copy.
    return newTensorObject(Tensor::asDType(t, Type));
}

// The whole-tensor reductions answer 0 for an empty tensor. Without this check ARGMAX would report
// 0 + 1 = 1, a position that does not exist.
support::Status requireElements(const Tensor& t) {
    if (t.size() == 0) return fail("tensor vazio");
    return {};
}

Answer tensorSoftmax(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    MORLAC_TRY(requireElements(*t));
    // The default is already 0-based: 0 for a 1-D tensor and 1 for a 2-D one, the same as passing
    // 1 or 2 from the language.
    int64_t axis = axisArg(args).value_or(t->rank() - 1);
    return answer(t->softmax(axis));
}

Answer tensorIndexRows(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // The rows are positions and so are shifted: [2, 2, 1] picks rows 1, 1 and 0, repeats
    // included.
    return answer(t->indexRows(positionsFromArg(getArg(args, 0))));
}

// ---- shapes, products and reductions --------------------------------------------

Answer tensorTranspose(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return answer(t->transpose());
}

Answer tensorReshape(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // Dimensions are sizes, not positions, so they are read without the shift by one.
    return answer(t->reshape(shapeFromArg(getArg(args, 0))));
}

// SUM, MEAN and MAX: with a numeric axis a tensor, without one a number.
template <TensorResult (Tensor::*AxisOp)(int64_t) const, double (Tensor::*AllOp)() const>
Answer reductionMethod(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // An axis call returns before the empty check, leaving empty tensors to the axis operation.
    // For a [2 3] tensor, SUM with axis 1 goes down the columns and gives three sums, while SUM
    // without an axis gives one number.
    if (std::optional<int64_t> axis = axisArg(args)) return answer(((*t).*AxisOp)(*axis));
    MORLAC_TRY(requireElements(*t));
    return runtime::newNumber(((*t).*AllOp)());
}

Answer tensorArgmax(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    if (std::optional<int64_t> axis = axisArg(args)) {
        Tensor positions = MORLAC_TRY(prefixed(t->argmaxAxis(*axis)));
        // argmaxAxis answers 0-based positions as float32 elements; adding 1 to each makes them
        // 1-based, so a maximum in the first place reads 1.
        return newTensorObject(positions.addScalar(1));
    }
    MORLAC_TRY(requireElements(*t));
    return runtime::newNumber(double(t->argmaxAll() + 1));
}

Answer tensorDot(VM&, const Value& self, Args args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    TensorPtr other = MORLAC_TRY(argumentTensor(args));
    double d = MORLAC_TRY(prefixed(t->dot(*other)));
    return runtime::newNumber(d);
}

Answer tensorNorm(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return runtime::newNumber(t->norm());
}

// ---- linear algebra -------------------------------------------------------------

Answer tensorDet(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    double d = MORLAC_TRY(prefixed(t->det()));
    return runtime::newNumber(d);
}

Answer tensorInv(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return answer(t->inv());
}

Answer tensorQR(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return pairArray(MORLAC_TRY(prefixed(t->qr())));
}

Answer tensorEigSym(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return pairArray(MORLAC_TRY(prefixed(t->eigSym())));
}

Answer tensorEig(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    return pairArray(MORLAC_TRY(prefixed(t->eig())));
}

Answer tensorSvd(VM&, const Value& self, Args) {
    TensorPtr t = MORLAC_TRY(selfTensor(self));
    // The decomposition is kept in a local so that its three tensors can be moved out one by one,
    // in the order U, S, V.
    Tensor::Svd svd = MORLAC_TRY(prefixed(t->svd()));
    return runtime::newArray({newTensorObject(std::move(svd.u)), newTensorObject(std::move(svd.s)),
                              newTensorObject(std::move(svd.v))});
}

// Binds each language-side name to its function. The templates let one wrapper serve many entries,
// so a new two-operand, scalar or unary operation needs only a line here, provided its Tensor
// method has the matching signature.
constexpr MethodEntry kTensorMethods[] = {
    {"NEW", tensorNew},
    {"RAND", tensorRand},
    {"FROMARRAY", tensorFromArray},
    {"SHAPE", tensorShape},
    {"DTYPE", tensorDType},
    {"SIZE", tensorSize},
    {"TOARRAY", tensorToArrayMethod},
    {"GET", tensorGet},
    {"SET", tensorSet},
    {"ADD", binaryMethod<&Tensor::add>},
    {"SUB", binaryMethod<&Tensor::sub>},
    {"MUL", binaryMethod<&Tensor::mul>},
    {"DIV", binaryMethod<&Tensor::div>},
    {"ADDSCALAR", scalarMethod<&Tensor::addScalar>},
    {"MULSCALAR", scalarMethod<&Tensor::mulScalar>},
    {"EXP", unaryMethod<&Tensor::exp>},
    {"LOG", unaryMethod<&Tensor::log>},
    {"SQRT", unaryMethod<&Tensor::sqrt>},
    {"TANH", unaryMethod<&Tensor::tanh>},
    {"RELU", unaryMethod<&Tensor::relu>},
    {"SIGMOID", unaryMethod<&Tensor::sigmoid>},
    {"GELU", unaryMethod<&Tensor::gelu>},
    {"TOFLOAT32", convertMethod<DType::Float32>},
    {"TOFLOAT64", convertMethod<DType::Float64>},
    {"SOFTMAX", tensorSoftmax},
    {"INDEXROWS", tensorIndexRows},
    {"MATMUL", binaryMethod<&Tensor::matMul>},
    {"TRANSPOSE", tensorTranspose},
    {"RESHAPE", tensorReshape},
    {"SUM", reductionMethod<&Tensor::sumAxis, &Tensor::sumAll>},
    {"MEAN", reductionMethod<&Tensor::meanAxis, &Tensor::meanAll>},
    {"MAX", reductionMethod<&Tensor::maxAxis, &Tensor::maxAll>},
    {"ARGMAX", tensorArgmax},
    {"DOT", tensorDot},
    {"NORM", tensorNorm},
    {"DET", tensorDet},
    {"INV", tensorInv},
    {"SOLVE", binaryMethod<&Tensor::solve>},
    {"QR", tensorQR},
    {"EIGSYM", tensorEigSym},
    {"EIG", tensorEig},
    {"SVD", tensorSvd},
};

// The state factory matters to the creating methods: install refuses an object that has no
// TensorState. Designated initializers must stay in the order in which ClassEntry declares its
// fields.
constexpr ClassEntry kTensorClass{
    .name = kTensorClassName,
    .methods = kTensorMethods,
    .state = newTensorState,
    .unknownMethod = unknownMethodOf<kTensorClassName>,
};

}  // namespace

// Has to run before the first newTensorObject call, which keeps the result of its class lookup.
void registerTensorClass(NativeTable& table) { table.addClass("ml/tensor_class.cpp", kTensorClass); }

}  // namespace morlac::ml
