// The run loop's caches: what a VM remembers about the instructions of the
// program it runs, so that an instruction met again skips its look-up
// (PRIVATE/PUBLIC bindings, macro texts, method and property sites). Read by
// the VM's own sources only: vm.h names the struct without its contents and
// keeps room for it in the VM (Machine::CachesRoom).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "support/name_map.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace morlac::vm {

// PRIVATE/PUBLIC reads and writes remember, per instruction, the binding
// they found (the map's nodes stay put while they exist). An entry is
// good while RunCaches::dynEpoch is unchanged: it moves on whenever a
// binding leaves the map and whenever a macro program is compiled (a new
// program may reuse an old one's instruction addresses). A site the run loop
// misses at its entry may lie at the entry's neighbour (findDynBinding).
struct Machine::DynSite {
    const compiler::Instruction* site = nullptr;
    Value* binding = nullptr;
    uint64_t epoch = 0;
};

// Compiled macro texts by text, one table per compiled form (value,
// assignment); a text that does not compile maps to its error.
struct Machine::MacroEntry {
    std::shared_ptr<const Program> program;
    const compiler::FunctionInfo* function = nullptr;  // the hidden function
    std::string error;
};

// Macro texts seen lately, by the identity of their string record (the
// held value keeps the record, so its address cannot be reused): a text
// evaluated again skips hashing its bytes.
struct Machine::MacroSite {
    Value text;
    const MacroEntry* entry = nullptr;
};

// Method call sites of the running program, by
// LinkedInstruction::methodSite: kMethodWays entries a site, one for each
// of the last classes met there (the class record, or the registered
// built-in class) with the method it resolved to, compiled or built-in;
// the class resolved last is in front. For a compiled method the entry also
// holds what the run loop needs to enter it with no further look-up: the
// frame's slots, how many of the site's arguments move into them and
// where its code starts; `compiled` is then the class record whose
// objects take that path (kNoLayout, which no object has, otherwise).
// Sites of a method every value answers (LinkedInstruction::anyValueMethod)
// are never filled.
struct Machine::MethodSite {
    const runtime::ClassDef* compiled = &kNoLayout;
    const compiler::FunctionInfo* function = nullptr;
    uint32_t slotCount = 0;
    uint32_t moved = 0;
    uint32_t entry = 0;
    const void* cls = nullptr;
    MethodFn native = nullptr;
};

// Property sites of the running program, by LinkedInstruction::propSite:
// the object layout last met there (ObjectData::layout) and the position
// the site's name has in it. An object of that layout reads and writes
// the property at the position without comparing a name; any other
// takes the lookup, which fills the entry again. Without a layout (a
// plain object, or a property added later) the position is only a hint
// and layout stays kNoLayout, which no object has.
struct Machine::PropSite {
    const runtime::ClassDef* layout = &kNoLayout;
    uint32_t index = 0;
};

struct Machine::RunCaches {
    explicit RunCaches(const Program& program)
        : methodSites(std::make_unique<MethodSite[]>(size_t(program.methodSiteCount()) * kMethodWays)),
          propSites(std::make_unique<PropSite[]>(program.propSiteCount())) {}

    static constexpr size_t kDynSites = 64;
    std::array<DynSite, kDynSites> dynSites{};
    uint64_t dynEpoch = 1;
    // A multiplicative hash of the address: the code of programs made one
    // after another (macros) often lies a whole number of pages apart, and
    // the low bits of the addresses alone would put their sites on one entry.
    static size_t dynSiteIndex(const compiler::Instruction* in) {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(in)) * 0x9E3779B97F4A7C15ull) >> 58) % kDynSites;
    }

    support::NameMap<MacroEntry> macroCache[2];
    static constexpr size_t kMacroSites = 64;
    std::array<MacroSite, kMacroSites> macroSites[2];
    // Records lie a few dozen bytes apart: a multiplicative hash of the
    // address spreads neighbours over the table, and each bucket is a pair
    // (newest first), so two texts that meet in one bucket both stay.
    static size_t macroPairIndex(const Value& text) {
        uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(text.heap())) * 0x9E3779B97F4A7C15ull;
        return ((key >> 58) % (kMacroSites / 2)) * 2;
    }

    static constexpr size_t kMethodWays = 4;
    std::unique_ptr<MethodSite[]> methodSites;
    // What a site resolved for a class it no longer holds (a site meeting
    // more classes than it has ways looks no method up twice).
    std::map<std::pair<uint32_t, const void*>, MethodSite> evictedMethods;

    std::unique_ptr<PropSite[]> propSites;
    // Property positions last found at the property instructions of other
    // programs (macros), by instruction address. Only hints: a lookup checks
    // the name at the position first, so a stale or shared entry costs one
    // compare.
    static constexpr size_t kPropHints = 256;
    std::array<uint32_t, kPropHints> propHints{};
    static size_t propHintIndex(const compiler::Instruction* in) {
        return (reinterpret_cast<uintptr_t>(in) / sizeof(compiler::Instruction)) % kPropHints;
    }
};

__attribute__((always_inline)) inline Machine::RunCaches& Machine::caches() {
    static_assert(sizeof(RunCaches) <= CachesRoom::kBytes && alignof(RunCaches) <= alignof(CachesRoom),
                  "the run loop's caches outgrew their room in the VM: make Machine::CachesRoom larger");
    // The room holds the one RunCaches the VM made in it for its whole life.
    // No std::launder: it makes each use an opaque call, and the loop would
    // reach the caches through copies of its result instead of at a fixed
    // distance from the VM (dearer calls and returns in the run loop).
    return *reinterpret_cast<RunCaches*>(caches_.bytes);
}

__attribute__((always_inline)) inline const Machine::MethodSite* Machine::compiledMethodAt(uint32_t site,
                                                                                 const runtime::ClassDef* cls) {
    const MethodSite* ways = &caches().methodSites[size_t(site) * RunCaches::kMethodWays];
    if (__builtin_expect(ways[0].compiled == cls, 1)) return ways;
    for (size_t i = 1; i < RunCaches::kMethodWays; ++i)
        if (ways[i].compiled == cls) return ways + i;
    return nullptr;
}

__attribute__((always_inline)) inline Value* Machine::sitedProp(runtime::ObjectData& object, const LinkedInstruction& link) {
    PropSite& site = caches().propSites[link.propSite];
    if (__builtin_expect(object.layout == site.layout, 1)) return object.propAt(site.index);
    return fillPropSite(object, link.upperName, site);
}

inline uint32_t& Machine::propHint(const compiler::Instruction* in) {
    return caches().propHints[RunCaches::propHintIndex(in)];
}

inline Machine::MacroSite* Machine::macroSitePair(const Value& text, int form) {
    return &caches().macroSites[form == 2 ? 1 : 0][RunCaches::macroPairIndex(text)];
}

__attribute__((always_inline)) inline Value* Machine::dynBinding(const compiler::Instruction* in) {
    const DynSite& site = caches().dynSites[RunCaches::dynSiteIndex(in)];
    if (site.site == in && site.epoch == caches().dynEpoch) return site.binding;
    return findDynBinding(in);
}

__attribute__((always_inline)) inline const Machine::MacroEntry* Machine::cachedMacro(const Value& text, int form) {
    MacroSite* pair = macroSitePair(text, form);
    if (pair[0].entry && pair[0].text.heap() == text.heap()) return pair[0].entry;
    return cachedMacroSlow(text, form, pair);
}

__attribute__((always_inline)) inline Value* Machine::unsharedProp(runtime::ObjectData& object,
                                                              const LinkedInstruction& link, const Program* code,
                                                              const compiler::Instruction* in) {
    if (__builtin_expect(code == program_.get(), 1)) return sitedProp(object, link);
    return object.findPropHinted(link.upperName, propHint(in));
}

}  // namespace morlac::vm
