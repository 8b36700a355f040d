// The work area an instruction acts on: DB_SELECT_AREA, and the alias forms
// (alias->field, alias->(expr)) that run with another area current and then
// give the one they left back, also when an error cuts them short.
#include "support/text.h"
#include "support/unicode.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using compiler::kAreaEnter;
using compiler::kAreaLeave;

namespace {

// Alias texts compare trimmed and without regard to letter case, as the
// engine compares table names.
std::string_view aliasText(std::string_view text) { return support::trimAsciiSpace(text); }

}  // namespace

support::Status Machine::selectArea(const compiler::Instruction& in) {
    if (in.arg == kAreaEnter) {
        if (!in.str.empty()) return enterArea(in.str);
        // A computed alias: a text, or the number of an open area ((nArea)->).
        Value alias = pop();
        if (alias.isNumber()) {
            auto* areas = dynamic_cast<DBAreaSwitch*>(dbEngine());
            std::string named = areas ? areas->areaAlias(runtime::saturateInt64(alias.asNumber())) : std::string();
            return enterArea(named);
        }
        return enterArea(alias.isString() ? alias.stringView() : std::string_view());
    }
    if (in.arg == kAreaLeave) {
        if (areaSwitches_.empty()) return {};
        support::Status left = leaveArea(areaSwitches_.back());
        areaSwitches_.pop_back();
        return left;
    }
    // The area for good; the engine's refusal is not the instruction's.
    currentAlias_ = in.str;
    if (DBEngine* engine = dbEngine()) (void)engine->selectArea(in.str);
    return {};
}

support::Status Machine::enterArea(std::string_view written) {
    const std::string_view alias = aliasText(written);
    // A form nearly always names the current area as it was selected: that
    // spelling is tried before the case-blind comparisons.
    const bool current = alias == currentAlias_ || alias.empty() ||
                         support::equalsFold(alias, aliasText(currentAlias_)) || support::equalsFold(alias, "FIELD") ||
                         support::equalsFold(alias, "_FIELD");
    // Made in place: the form on the current area (most of them) costs no
    // more than the copy of the alias.
    AreaSwitch& area = areaSwitches_.emplace_back();
    area.alias = currentAlias_;
    area.frameDepth = frames_.size();
    if (current) return {};
    if (DBEngine* engine = dbEngine()) {
        support::Status switched;
        if (auto* areas = dynamic_cast<DBAreaSwitch*>(engine)) {
            auto kept = areas->switchArea(alias);
            if (kept.ok()) {
                area.kept = std::move(kept.value());
                area.engine = AreaSwitch::Engine::Switched;
            } else {
                switched = kept.error();
            }
        } else {
            // An engine of one area: the form selects, and leaving it
            // selects the alias before it again.
            switched = engine->selectArea(alias);
            if (switched.ok()) area.engine = AreaSwitch::Engine::Selected;
        }
        if (!switched.ok()) {
            areaSwitches_.pop_back();
            return switched;
        }
    }
    currentAlias_ = std::string(alias);
    return {};
}

support::Status Machine::leaveArea(AreaSwitch& area) {
    currentAlias_ = std::move(area.alias);
    DBEngine* engine = area.engine == AreaSwitch::Engine::Untouched ? nullptr : dbEngine();
    if (!engine) return {};
    if (area.engine == AreaSwitch::Engine::Switched) {
        if (auto* areas = dynamic_cast<DBAreaSwitch*>(engine)) {
            auto back = areas->switchArea(area.kept);
            if (!back.ok()) return back.error();
        }
        return {};
    }
    if (currentAlias_.empty()) return {};
    return engine->selectArea(currentAlias_);
}

void VM::areaClosed(std::string_view alias, std::string_view key) {
    for (Machine::AreaSwitch& area : self().areaSwitches_) {
        if (support::equalsFold(aliasText(area.alias), aliasText(alias))) area.alias.clear();
        if (area.engine == Machine::AreaSwitch::Engine::Switched && area.kept == key) area.kept.clear();
    }
}

void Machine::leaveAreasTo(size_t depth) {
    while (areaSwitches_.size() > depth) {
        (void)leaveArea(areaSwitches_.back());  // the error being handled is what the program sees
        areaSwitches_.pop_back();
    }
}

void Machine::endDatabaseRun() {
    // The engine the program used, if any: none is opened for this.
    if (auto* transactions = dynamic_cast<DBTransactions*>(dbEngine_.get())) transactions->runEnded();
}

DBEngine* Machine::bareNameEngine(std::string_view name) const {
    // NOTE: an area is current only once the program has used the
    // database, so no engine is opened here. Hidden storage names (they
    // hold a blank) are no field.
    if (!dbEngine_ || currentAlias_.empty() || name.find(' ') != std::string_view::npos) return nullptr;
    return dbEngine_.get();
}

Value Machine::undeclaredName(std::string_view name) {
    DBEngine* engine = bareNameEngine(name);
    if (!engine) return Value();
    auto field = engine->fieldGet(name);
    return field.ok() ? std::move(field.value()) : Value();
}

support::Status Machine::assignUndeclared(std::string_view name, Value value) {
    if (DBEngine* engine = bareNameEngine(name); engine && engine->fieldPos(name) > 0)
        return engine->fieldPut(name, value);
    setDyn(name, std::move(value));
    return {};
}

void Machine::leaveAreasAbove(size_t frameDepth) {
    size_t depth = areaSwitches_.size();
    while (depth > 0 && areaSwitches_[depth - 1].frameDepth > frameDepth) --depth;
    leaveAreasTo(depth);
}

}  // namespace morlac::vm
