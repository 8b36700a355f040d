// The built-in class FWMBrowse: a table and a title set by its methods, and
// ACTIVATE, which runs the browse on whatever screen the VM has.
#include <string>

#include "support/text.h"
#include "support/unicode.h"
#include "ui/browse_exchange.h"
#include "ui/families.h"
#include "vm/builtin.h"

namespace morlac::ui {

using runtime::Value;

namespace {

struct BrowseState final : runtime::NativeState {
    std::string alias;  // trimmed, upper case; empty until SETALIAS
    std::string title;  // as given; empty until SETTITLE or SETDESCRIPTION
};

std::unique_ptr<runtime::NativeState> newBrowseState() { return std::make_unique<BrowseState>(); }

// The receiver's state; an object made without it fails every method.
support::Result<BrowseState*> stateOf(const Value& self) {
    auto* state = dynamic_cast<BrowseState*>(self.asObject().native.get());
    if (!state) return support::Error("FWMBrowse: objeto sem estado interno");
    return state;
}

Answer browseNew(VM&, const Value& self, Args) {
    MORLAC_TRY(stateOf(self));
    return self;
}

Answer browseSetAlias(VM&, const Value& self, Args args) {
    BrowseState* state = MORLAC_TRY(stateOf(self));
    state->alias = support::upperCase(support::trimUnicodeSpace(TextArg(args, 0).view()));
    return Value();
}

Answer browseSetTitle(VM&, const Value& self, Args args) {
    BrowseState* state = MORLAC_TRY(stateOf(self));
    state->title = std::string(TextArg(args, 0).view());
    return Value();
}

Answer browseActivate(VM& vm, const Value& self, Args) {
    BrowseState* state = MORLAC_TRY(stateOf(self));
    MORLAC_TRY(runBrowse(vm, state->alias, state->title));
    return Value();
}

Answer browseNothing(VM&, const Value& self, Args) {
    MORLAC_TRY(stateOf(self));
    return Value();
}

constexpr MethodEntry kMethods[] = {
    {"NEW", browseNew},
    {"SETALIAS", browseSetAlias},
    {"SETTITLE", browseSetTitle},
    {"SETDESCRIPTION", browseSetTitle},
    {"ACTIVATE", browseActivate},
    {"DEACTIVATE", browseNothing},
    {"DESTROY", browseNothing},
};

constexpr ClassEntry kRecordBrowse{"FWMBrowse", {}, kMethods, newBrowseState};

}  // namespace

void registerRecordBrowse(NativeTable& table) { table.addClass("ui/record_browse.cpp", kRecordBrowse); }

}  // namespace morlac::ui
