// The built-in classes SGD and Adam: an optimiser over the nodes of an
// array of Variable objects, stepped and cleared from the program.
#include "ml/families.h"
#include "ml/training.h"
#include "ml/variable_class.h"

namespace morlac::ml {

namespace {

using runtime::Value;

constexpr std::string_view kSGD = "SGD";
constexpr std::string_view kAdam = "Adam";

// C names the class and makes its optimiser; the object's slot holds the
// optimiser, absent until a NEW succeeds (STEP and ZEROGRAD then do
// nothing).
struct SGDClass {
    using Optimizer = SGD;
    static constexpr const std::string_view& name = kSGD;
    static SGD make(std::vector<VariablePtr> params, float lr) { return newSGD(std::move(params), lr); }
};

struct AdamClass {
    using Optimizer = Adam;
    static constexpr const std::string_view& name = kAdam;
    static Adam make(std::vector<VariablePtr> params, float lr) { return newAdam(std::move(params), lr); }
};

template <typename C>
using State = RecordState<typename C::Optimizer>;

template <typename C>
std::unique_ptr<runtime::NativeState> newState() {
    return std::make_unique<State<C>>();
}

template <typename C>
Answer optimizerNew(VM&, const Value& self, Args args) {
    const Value& list = getArg(args, 0);
    if (!list.isArray()) return raiseError(std::string(C::name) + ":New requer um array de Variables");
    std::vector<VariablePtr> params;
    for (const Value& element : list.asArray().elements) {
        VariablePtr v = variableOf(element);
        if (!v) return raiseError(std::string(C::name) + ":New: elemento não é Variable");
        params.push_back(std::move(v));
    }
    // No default rate: a missing one reads as 0.
    float lr = float(runtime::toFloat(getArg(args, 1)));
    State<C>* state = MORLAC_TRY(selfStateOf<State<C>>(self, C::name));
    state->record = C::make(std::move(params), lr);
    return self;
}

template <typename C>
Answer optimizerStep(VM&, const Value& self, Args) {
    State<C>* state = MORLAC_TRY(selfStateOf<State<C>>(self, C::name));
    if (state->record) state->record->step();
    return self;
}

template <typename C>
Answer optimizerZeroGrad(VM&, const Value& self, Args) {
    State<C>* state = MORLAC_TRY(selfStateOf<State<C>>(self, C::name));
    if (state->record) state->record->zeroGrad();
    return self;
}

template <typename C>
constexpr MethodEntry kOptimizerMethods[] = {
    {"NEW", optimizerNew<C>},
    {"STEP", optimizerStep<C>},
    {"ZEROGRAD", optimizerZeroGrad<C>},
};

template <typename C>
constexpr ClassEntry kOptimizerClass{
    .name = C::name,
    .methods = kOptimizerMethods<C>,
    .state = newState<C>,
    .unknownMethod = unknownMethodOf<C::name>,
};

}  // namespace

void registerOptimizerClasses(NativeTable& table) {
    table.addClass("ml/optimizer_classes.cpp", kOptimizerClass<SGDClass>);
    table.addClass("ml/optimizer_classes.cpp", kOptimizerClass<AdamClass>);
}

}  // namespace morlac::ml
