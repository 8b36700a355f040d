// The work area an instruction acts on: DB_SELECT_AREA, and the alias forms
// (alias->field, alias->(expr)) that run with another area current and then
// give the one they left back, also when an error cuts them short.
#include "support/text.h"
#include "support/unicode.h"
#include "vm/vm.h"

namespace morlac::vm {

using compiler::kAreaEnter;
using compiler::kAreaLeave;

namespace {

// Alias texts compare trimmed and without regard to letter case, as the
// engine compares table names.
std::string_view aliasText(std::string_view text) { return support::trimAsciiSpace(text); }

}  // namespace

support::Status VM::selectArea(const compiler::Instruction& in) {
    if (in.Arg == kAreaEnter) {
        if (!in.Str.empty()) return enterArea(in.Str);
        // NOTE: a computed alias that is no text (an area number: there is
        // one work area) names the current area.
        Value alias = pop();
        return enterArea(alias.isString() ? alias.stringView() : std::string_view());
    }
    if (in.Arg == kAreaLeave) {
        if (areaSwitches_.empty()) return {};
        AreaSwitch area = std::move(areaSwitches_.back());
        areaSwitches_.pop_back();
        return leaveArea(area);
    }
    // The area for good; the engine's refusal is not the instruction's.
    currentAlias_ = in.Str;
    if (DBEngine* engine = dbEngine()) (void)engine->SelectArea(in.Str);
    return {};
}

support::Status VM::enterArea(std::string_view written) {
    AreaSwitch area;
    area.alias = currentAlias_;
    area.frameDepth = frames_.size();
    const std::string_view alias = aliasText(written);
    const bool current = alias.empty() || support::equalsFold(alias, "FIELD") ||
                         support::equalsFold(alias, "_FIELD") || support::equalsFold(alias, aliasText(currentAlias_));
    if (!current) {
        if (DBEngine* engine = dbEngine()) {
            if (auto* areas = dynamic_cast<DBAreaSwitch*>(engine)) {
                area.kept = MORLAC_TRY(areas->SwitchArea(alias));
                area.engine = AreaSwitch::Engine::Switched;
            } else {
                // An engine of one area: the form selects, and leaving it
                // selects the alias before it again.
                MORLAC_TRY(engine->SelectArea(alias));
                area.engine = AreaSwitch::Engine::Selected;
            }
        }
        currentAlias_ = std::string(alias);
    }
    areaSwitches_.push_back(std::move(area));
    return {};
}

support::Status VM::leaveArea(AreaSwitch& area) {
    currentAlias_ = std::move(area.alias);
    DBEngine* engine = area.engine == AreaSwitch::Engine::Untouched ? nullptr : dbEngine();
    if (!engine) return {};
    if (area.engine == AreaSwitch::Engine::Switched) {
        if (auto* areas = dynamic_cast<DBAreaSwitch*>(engine)) {
            auto back = areas->SwitchArea(area.kept);
            if (!back.ok()) return back.error();
        }
        return {};
    }
    if (currentAlias_.empty()) return {};
    return engine->SelectArea(currentAlias_);
}

void VM::leaveAreasTo(size_t depth) {
    while (areaSwitches_.size() > depth) {
        AreaSwitch area = std::move(areaSwitches_.back());
        areaSwitches_.pop_back();
        (void)leaveArea(area);  // the error being handled is what the program sees
    }
}

void VM::leaveAreasAbove(size_t frameDepth) {
    size_t depth = areaSwitches_.size();
    while (depth > 0 && areaSwitches_[depth - 1].frameDepth > frameDepth) --depth;
    leaveAreasTo(depth);
}

}  // namespace morlac::vm
