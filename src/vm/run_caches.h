// The run loop's caches: what a VM remembers about the instructions of the
// program it runs, so that an instruction met again skips its look-up
// (PRIVATE/PUBLIC bindings, macro texts, method and property sites). Read by
// the VM's own sources only: vm.h names the struct without its contents and
// keeps room for it in the VM (Machine::CachesRoom).
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/memory.h"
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
// the class resolved last is in front, so a site that several classes
// reach in turn (a list of documents of a few kinds) finds each in its
// entry. For a compiled method the entry also holds what the run loop
// needs to enter it with no further look-up: the frame's slots, how many of
// the site's arguments move into them and where its code starts;
// `compiled` is then the class record, as the layout of its objects
// (ObjectData::layout, never null), that takes that path (null otherwise:
// an object whose layout is gone takes the way through callMethodAt). All
// zero is an empty entry. Sites of a method every value
// answers (LinkedInstruction::anyValueMethod) are never filled.
struct Machine::MethodSite {
    const runtime::ClassDef* compiled = nullptr;
    const compiler::FunctionInfo* function = nullptr;
    uint32_t slotCount = 0;
    uint32_t moved = 0;
    uint32_t entry = 0;
    const void* cls = nullptr;
    MethodFn native = nullptr;
};

// Property sites of the running program, by LinkedInstruction::propSite:
// the object layouts last met there (ObjectData::layout), the one met last
// in front, and the position the site's name has in each. An object of one
// of those layouts reads and writes the property at its position without
// comparing a name; any other takes the lookup, which makes room for its
// layout. An object without a layout (the dictionary form, or a name past
// its layout's) leaves the ways as they are and the position it found as a
// hint. All zero is an empty site (no object's layout is null).
struct Machine::PropSite {
    static constexpr size_t kWays = 8;
    const runtime::ClassDef* layouts[kWays] = {};
    uint32_t indexes[kWays] = {};
    uint32_t hint = 0;
};

struct Machine::RunCaches {
    // The sites' caches are zero pages from the allocator (an empty entry
    // is all zero): a large program's sites cost nothing until reached.
    template <typename Site>
    struct ZeroedSites {
        static_assert(std::is_trivially_copyable_v<Site> && std::is_trivially_destructible_v<Site>);
        explicit ZeroedSites(size_t count)
            : sites(static_cast<Site*>(support::allocateZeroedOrFail(std::max<size_t>(count, 1), sizeof(Site)))) {}
        ~ZeroedSites() { std::free(sites); }
        ZeroedSites(const ZeroedSites&) = delete;
        ZeroedSites& operator=(const ZeroedSites&) = delete;
        Site& operator[](size_t i) { return sites[i]; }
        Site* sites;
    };

    explicit RunCaches(const Program& program)
        : methodSites(size_t(program.methodSiteCount()) * kMethodWays), propSites(program.propSiteCount()) {}

    static constexpr size_t kDynSites = 128;
    std::array<DynSite, kDynSites> dynSites{};
    uint64_t dynEpoch = 1;
    // A multiplicative hash of the address: the code of programs made one
    // after another (macros) often lies a whole number of pages apart, and
    // the low bits of the addresses alone would put their sites on one entry.
    static size_t dynSiteIndex(const compiler::Instruction* in) {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(in)) * 0x9E3779B97F4A7C15ull) >> 57) % kDynSites;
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

    static constexpr size_t kMethodWays = 8;
    ZeroedSites<MethodSite> methodSites;
    // What a site resolved for a class it no longer holds (a site meeting
    // more classes than it has ways looks no method up twice).
    std::map<std::pair<uint32_t, const void*>, MethodSite> evictedMethods;

    ZeroedSites<PropSite> propSites;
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
                                                                                 const runtime::ClassDef* layout) {
    const MethodSite* ways = &caches().methodSites[size_t(site) * RunCaches::kMethodWays];
    if (__builtin_expect(ways[0].compiled == layout, 1)) return ways;
    for (size_t i = 1; i < RunCaches::kMethodWays; ++i)
        if (ways[i].compiled == layout) return ways + i;
    return nullptr;
}

__attribute__((always_inline)) inline Value* Machine::sitedProp(runtime::ObjectData& object, const LinkedInstruction& link) {
    PropSite& site = caches().propSites[link.propSite];
    const runtime::ClassDef* layout = object.layout;
    if (__builtin_expect(layout == site.layouts[0], 1)) return object.propAt(site.indexes[0]);
    for (size_t way = 1; way < PropSite::kWays; ++way)
        if (layout == site.layouts[way]) return object.propAt(site.indexes[way]);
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
