// The built-in classes Linear and Embedding: layers that own Variable
// parameters, applied with FORWARD and handed to optimisers with PARAMS.
// FORWARD reports its failures as "Variable: " errors, like the graph
// operations it runs.
#include "ml/families.h"
#include "ml/training.h"
#include "ml/variable_class.h"

namespace morlac::ml {

namespace {

using runtime::Value;

constexpr std::string_view kLinear = "Linear";
constexpr std::string_view kEmbedding = "Embedding";

// C names the class, makes its layer from two sizes and a scale, and runs
// FORWARD's argument through it; the object's slot holds the layer, absent
// until a NEW succeeds.
struct LinearClass {
    using Layer = Linear;
    static constexpr const std::string_view& name = kLinear;
    static support::Result<Linear> make(int64_t in, int64_t out, float scale) { return newLinear(in, out, scale); }
    // The input is a Variable object.
    static Answer forward(const Linear& m, Args args) {
        VariablePtr x = MORLAC_TRY(variableArgument(getArg(args, 0)));
        return variableAnswer(m.forward(x));
    }
};

struct EmbeddingClass {
    using Layer = Embedding;
    static constexpr const std::string_view& name = kEmbedding;
    static support::Result<Embedding> make(int64_t vocabulary, int64_t dimension, float scale) {
        return newEmbedding(vocabulary, dimension, scale);
    }
    // The input is an array of 1-based item numbers.
    static Answer forward(const Embedding& m, Args args) {
        return variableAnswer(m.forward(positionsFromArg(getArg(args, 0))));
    }
};

template <typename C>
using Layer = typename C::Layer;

template <typename C>
using State = RecordState<Layer<C>>;

template <typename C>
std::unique_ptr<runtime::NativeState> newState() {
    return std::make_unique<State<C>>();
}

// The layer of a receiver that has one; FORWARD and PARAMS before a
// successful NEW fail.
template <typename C>
support::Result<const Layer<C>*> selfLayer(const Value& self) {
    State<C>* state = MORLAC_TRY(selfStateOf<State<C>>(self, C::name));
    if (!state->record) return classError(C::name, "camada sem parâmetros: chame New antes");
    return &*state->record;
}

template <typename C>
Answer layerNew(VM&, const Value& self, Args args) {
    // Both sizes truncated toward zero; the scale counts only as a number.
    int64_t rows = wholeArg(args, 0), cols = wholeArg(args, 1);
    if (rows <= 0 || cols <= 0) return raiseError(std::string(C::name) + ":New: dimensões devem ser > 0");
    const Value& scale = getArg(args, 2);
    support::Result<Layer<C>> made = C::make(rows, cols, scale.isNumber() ? float(scale.asNumber()) : 0.1f);
    if (!made.ok()) return classError(C::name, made.error().message());
    State<C>* state = MORLAC_TRY(selfStateOf<State<C>>(self, C::name));
    state->record = std::move(made.value());
    return self;
}

template <typename C>
Answer layerForward(VM&, const Value& self, Args args) {
    const Layer<C>* m = MORLAC_TRY(selfLayer<C>(self));
    return C::forward(*m, args);
}

template <typename C>
Answer layerParams(VM&, const Value& self, Args) {
    const Layer<C>* m = MORLAC_TRY(selfLayer<C>(self));
    std::vector<Value> objects;
    for (VariablePtr& p : m->params()) objects.push_back(newVariableObject(std::move(p)));
    return runtime::newArray(std::move(objects));
}

template <typename C>
constexpr MethodEntry kLayerMethods[] = {
    {"NEW", layerNew<C>},
    {"FORWARD", layerForward<C>},
    {"PARAMS", layerParams<C>},
};

template <typename C>
constexpr ClassEntry kLayerClass{
    .name = C::name,
    .methods = kLayerMethods<C>,
    .state = newState<C>,
    .unknownMethod = unknownMethodOf<C::name>,
};

}  // namespace

void registerLayerClasses(NativeTable& table) {
    table.addClass("ml/layer_classes.cpp", kLayerClass<LinearClass>);
    table.addClass("ml/layer_classes.cpp", kLayerClass<EmbeddingClass>);
}

}  // namespace morlac::ml
