// The array built-ins: make, grow, shrink, fill, copy, search and sort.
//
// Every built-in here changes the caller's array object in place. ASORT,
// ASCAN and ASCANX evaluate code blocks on the calling VM; a block may change
// the very array being worked on, so no reference into its element list is
// held across a block call and sizes are checked again after each one.
// An array shared with another VM is changed under its lock, one built-in
// call at a time, and read through a copy taken under it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/memory.h"
#include "vm/block_walk.h"
#include "vm/intrinsics.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::ArrayData;
using runtime::Kind;
using runtime::Value;

Answer aAdd(VM&, Args args) { return vm::appendElement(getArg(args, 0), getArg(args, 1)); }

namespace {

constexpr int64_t kMaxElements = int64_t(ArrayData::kMaxElements);
// ARRAY counts the elements of every level it builds against this: sixteen
// times one array's limit, about 256 MiB of elements.
constexpr int64_t kMaxTotalElements = 16 * kMaxElements;

std::string sizeLimitMessage(int64_t limit) {
    return "array size limit exceeded (" + std::to_string(limit) + " elements)";
}

// Room for n elements. A buffer of many megabytes is asked to live in huge
// pages: otherwise filling it costs a page fault for every 4 KB.
void reserveElements(std::vector<Value>& elements, size_t n) {
    constexpr size_t kHugeBufferBytes = size_t(4) << 20;
    if (n <= elements.capacity()) return;
    elements.reserve(n);
    if (n * sizeof(Value) >= kHugeBufferBytes)
        support::adviseHugePages(elements.data(), elements.capacity() * sizeof(Value));
}

// Positions s (from 1) and count c of the part of an n-element array that a
// start and a count argument select. A start that is missing, not a number
// or below 1 is 1; a count that is missing, not a number, negative or
// reaching past the end covers the rest. A start past the end selects
// nothing, and reads as n + 1 so that start - 1 is always a position an
// iterator or index of the elements may take (even of an empty array).
struct Range {
    int64_t start = 1;
    int64_t count = 0;
};

Range subRange(const Value& startArg, const Value& countArg, size_t size) {
    Range range;
    int64_t n = int64_t(size);
    if (startArg.isNumber()) range.start = std::clamp<int64_t>(wholeNumber(startArg), 1, n + 1);
    if (n < range.start) return range;
    int64_t rest = n - range.start + 1;
    range.count = rest;
    if (countArg.isNumber()) {
        int64_t c = wholeNumber(countArg);
        if (c >= 0 && c < rest) range.count = c;
    }
    return range;
}

// ---------------------------------------------------------------------------
// ARRAY
// ---------------------------------------------------------------------------

// Size of one level of ARRAY: 0 unless the argument is a positive number
// (a text that reads as a number does not count).
int64_t dimension(const Value& v) {
    if (!v.isNumber() || !(v.asNumber() > 0)) return 0;
    return wholeNumber(v);
}

// Checks the sizes before anything is built, so a refused call allocates
// nothing: every level within one array's limit, all levels together within
// the total limit.
support::Status checkDimensions(Args dims) {
    int64_t arrays = 1;  // elements on the current level
    int64_t total = 0;
    for (const Value& dim : dims) {
        int64_t k = dimension(dim);
        if (k > kMaxElements) return raiseError(sizeLimitMessage(kMaxElements));
        if (k == 0) break;
        // arrays * k <= kMaxTotalElements, without overflow.
        if (arrays > kMaxTotalElements / k) return raiseError(sizeLimitMessage(kMaxTotalElements));
        arrays *= k;
        total += arrays;
        if (total > kMaxTotalElements) return raiseError(sizeLimitMessage(kMaxTotalElements));
    }
    return {};
}

// Builds the levels from the deepest up, so any number of sizes costs no
// native stack. Every element array is a new array of its own, made with its
// elements in place: the deepest from fresh elements, each level above from
// the arrays just made, and a level of one array (the top level always)
// takes the list below whole, so no list of the deepest elements is ever
// copied: an array of a million elements costs its million values once.
// Call only after checkDimensions.
Value makeArray(Args dims) {
    std::vector<size_t> sizes;
    for (const Value& dim : dims) {
        int64_t k = dimension(dim);
        if (k == 0) break;
        sizes.push_back(size_t(k));
    }
    if (sizes.empty()) return runtime::newArray();
    // Elements of the deepest arrays: Nil, or new empty arrays when the
    // sizes end with one that is 0 or not a number.
    const bool emptyArraysBelow = sizes.size() != dims.size();
    size_t count = 1;
    for (size_t k : sizes) count *= k;
    std::vector<Value> items;  // the level below's arrays
    for (size_t level = sizes.size(); level-- > 0;) {
        const size_t k = sizes[level];
        const size_t parents = count / k;
        const bool deepest = level + 1 == sizes.size();
        if (parents == 1 && !deepest) {
            // The one array of the level takes the list below whole.
            Value only = runtime::newArray(std::move(items));
            items = std::vector<Value>();
            items.push_back(std::move(only));
            count = 1;
            continue;
        }
        std::vector<Value> next;
        next.reserve(parents);
        for (size_t p = 0; p < parents; ++p) {
            std::vector<Value> elements;
            reserveElements(elements, k);
            if (!deepest) {
                auto first = std::make_move_iterator(items.begin() + std::ptrdiff_t(p * k));
                elements.assign(first, first + std::ptrdiff_t(k));
            } else if (emptyArraysBelow) {
                for (size_t i = 0; i < k; ++i) elements.push_back(runtime::newArray());
            } else {
                elements.resize(k);
            }
            next.push_back(runtime::newArray(std::move(elements)));
        }
        items = std::move(next);
        count = parents;
    }
    return std::move(items.front());
}

Answer array(VM&, Args args) {
    MORLAC_TRY(checkDimensions(args));
    return makeArray(args);
}

// ---------------------------------------------------------------------------
// Resizing, inserting and deleting
// ---------------------------------------------------------------------------

Answer aSize(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    // NOTE: a negative size empties the array, like a size of 0.
    int64_t n = std::max<int64_t>(wholeNumber(getArg(args, 1)), 0);
    if (n > kMaxElements) return raiseError(sizeLimitMessage(kMaxElements));
    ArrayData& target = array.asArray();
    std::vector<Value> dropped;  // freed after the lock is given back
    runtime::SharedLock lock(target);
    std::vector<Value>& elements = target.elements;
    if (n > int64_t(elements.size())) {
        reserveElements(elements, size_t(n));
    } else {
        dropped.assign(std::make_move_iterator(elements.begin() + n), std::make_move_iterator(elements.end()));
    }
    elements.resize(size_t(n));
    return array;
}

// ASIZE, ADEL, AINS and AFILL answer the array they change, so a result
// can be kept (aTot := AFill(Array(12), 0)).
//
// ADEL and AINS keep the array's length: ADEL(a, n) moves the elements after
// n one place down and leaves Nil in the last place (so a delete is ADEL
// then ASIZE to one less); AINS(a, n) moves the elements from n one place
// up, drops the last one and leaves Nil at n. A position outside 1 to the
// length changes nothing.
Answer aDel(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    ArrayData& target = array.asArray();
    int64_t p = wholeNumber(getArg(args, 1));
    Value dropped;  // freed after the lock is given back
    runtime::SharedLock lock(target);
    std::vector<Value>& elements = target.elements;
    if (p >= 1 && p <= int64_t(elements.size())) {
        dropped = std::move(elements[size_t(p - 1)]);
        std::move(elements.begin() + p, elements.end(), elements.begin() + (p - 1));
        elements.back() = Value();
    }
    return array;
}

Answer aIns(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    ArrayData& target = array.asArray();
    int64_t p = wholeNumber(getArg(args, 1));
    Value dropped;  // freed after the lock is given back
    runtime::SharedLock lock(target);
    std::vector<Value>& elements = target.elements;
    if (p >= 1 && p <= int64_t(elements.size())) {
        dropped = std::move(elements.back());
        std::move_backward(elements.begin() + (p - 1), elements.end() - 1, elements.end());
        elements[size_t(p - 1)] = Value();
    }
    return array;
}

// ---------------------------------------------------------------------------
// Length, copies, filling, the last element
// ---------------------------------------------------------------------------

Answer aLen(VM&, Args args) {
    const Value& array = getArg(args, 0);
    return Value::number(array.isArray() ? double(array.asArray().size()) : 0);
}

// A deep copy of the arrays: every array reached through the elements is
// copied as well, each once, so an array that stands in two places of the
// source stands in the two places of the copy, and one that holds itself
// gives a copy that holds itself. Objects and code blocks are shared with
// the source. Worked off a list, so no depth of nesting costs native stack.
Answer aClone(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return runtime::newArray();
    struct Copy {
        Value source;  // kept alive, so its address names it until the end
        Value copy;
    };
    std::unordered_map<const ArrayData*, Copy> copies;
    std::vector<const Copy*> pending;  // copies whose elements are still to fill
    auto copyOf = [&](const Value& source) {
        auto [it, fresh] = copies.try_emplace(&source.asArray(), Copy{source, Value()});
        if (fresh) {
            it->second.copy = runtime::newArray();
            pending.push_back(&it->second);
        }
        return it->second.copy;
    };
    Value root = copyOf(array);
    while (!pending.empty()) {
        const Copy& next = *pending.back();
        pending.pop_back();
        runtime::ElementsView source(next.source.asArray());
        // The copy is new and reached by nobody else: filled without a lock.
        std::vector<Value>& into = next.copy.asArray().elements;
        reserveElements(into, source.size());
        for (const Value& element : source) into.push_back(element.isArray() ? copyOf(element) : element);
    }
    return root;
}

// AFILL(a, x, nStart, nCount): x in the elements from nStart (1) on, nCount
// of them (the rest), as ASCAN reads its range; one array value is shared by
// every slot it fills.
Answer aFill(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    const Value& value = getArg(args, 1);
    ArrayData& target = array.asArray();
    runtime::shareInto(target, value);
    runtime::SharedLock lock(target);
    const Range range = subRange(getArg(args, 2), getArg(args, 3), target.elements.size());
    for (int64_t i = 0; i < range.count; ++i) target.elements[size_t(range.start + i - 1)] = value;
    return array;
}

Answer aTail(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    const ArrayData& source = array.asArray();
    runtime::SharedLock lock(source);
    return source.elements.empty() ? Value() : source.elements.back();
}

// Copies element references into the target, which never grows.
Answer aCopy(VM&, Args args) {
    const Value& source = getArg(args, 0);
    const Value& target = getArg(args, 1);
    if (!source.isArray() || !target.isArray()) return Value();
    ArrayData& into = target.asArray();
    // A copy within one array works in place (under one lock); from another
    // array, the source is read at one instant first.
    std::optional<runtime::ElementsView> view;
    if (&source.asArray() != &into) {
        view.emplace(source.asArray());
        if (into.isShared())
            for (const Value& v : *view) runtime::share(v);
    }
    runtime::SharedLock lock(into);
    const std::vector<Value>& from = view ? view->list() : into.elements;
    std::vector<Value>& to = into.elements;
    int64_t t = int64_t(to.size());

    Range range = subRange(getArg(args, 2), getArg(args, 3), from.size());
    // The target position past the end copies nothing; clamped like a start.
    const Value& positionArg = getArg(args, 4);
    int64_t d = positionArg.isNumber() ? std::clamp<int64_t>(wholeNumber(positionArg), 1, t + 1) : 1;

    // Element by element from the front, so a copy within one array reads
    // what earlier steps wrote, as the platform does.
    for (int64_t i = 0; i < range.count && d <= t - i; ++i)
        to[size_t(d + i - 1)] = from[size_t(range.start + i - 1)];
    return target;
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

// The first position in [start, start + count) whose element the block
// answers true for, given (element, position); 0 when none. The block may
// change the array: each step reads the element afresh and stops at the
// array's current end.
Answer scanWithBlock(VM& vm, const Value& array, const Value& block, Range range) {
    if (range.count <= 0) return Value::number(0);
    const int64_t found = MORLAC_TRY(vm.evalElements(block, array, range.start, range.start + range.count - 1, true));
    return Value::number(double(found));
}

// NOTE: no kind is converted: the text "2" never matches the number 2.
Value scanForValue(const std::vector<Value>& elements, const Value& wanted, Range range) {
    size_t first = size_t(range.start - 1);
    size_t end = first + size_t(range.count);
    if (wanted.isNumber()) {
        double x = wanted.asNumber();
        for (size_t i = first; i < end; ++i)
            if (elements[i].isNumber() && elements[i].asNumber() == x) return Value::number(double(i + 1));
    } else if (wanted.isString()) {
        std::string_view text = wanted.stringView();
        for (size_t i = first; i < end; ++i)
            if (elements[i].isString() && elements[i].stringView() == text) return Value::number(double(i + 1));
    } else {
        for (size_t i = first; i < end; ++i)
            if (elements[i].equals(wanted)) return Value::number(double(i + 1));
    }
    return Value::number(0);
}

Answer aScan(VM& vm, Args args) {
    Value array = getArg(args, 0);
    if (!array.isArray()) return Value::number(0);
    const Value& wanted = getArg(args, 1);
    if (wanted.isBlock())
        return scanWithBlock(vm, array, Value(wanted), subRange(getArg(args, 2), getArg(args, 3), array.asArray().size()));
    runtime::ElementsView elements(array.asArray());
    return scanForValue(elements.list(), wanted, subRange(getArg(args, 2), getArg(args, 3), elements.size()));
}

Answer aScanX(VM& vm, Args args) {
    Value array = getArg(args, 0);
    const Value& block = getArg(args, 1);
    if (!array.isArray() || !block.isBlock()) return Value::number(0);
    Range range = subRange(getArg(args, 2), getArg(args, 3), array.asArray().size());
    return scanWithBlock(vm, array, Value(block), range);
}

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------

// ASORT's walk with a block: a stable merge sort (binary insertion sort of
// short runs, then merges of neighbouring runs through a buffer) that asks
// the block "does x belong before y?". It only needs an answer to each
// question: an inconsistent ordering (a block may answer anything) gives
// some permutation, never a fault. The items compared are the sort's own,
// which nothing else reaches while the block runs, so they are lent to the
// block's parameters.
//
// The runs are merged depth first: a run just sorted merges with the run
// before it while the two have been built from as many short runs (and, at
// the end, the runs left merge from the last), so the merges of a stretch of
// the items follow one another while that stretch's records are still in the
// processor's caches, where merging level by level over the whole range
// would fetch every record again at every level.
VM::BlockWalk sortWalk(std::vector<Value>& items) {
    constexpr size_t kRun = 16;
    // A sorted run from start up to the next run's start (the last up to
    // the end of the runs); depth: how many times runs were merged into it.
    struct Run {
        size_t start;
        unsigned depth;
    };
    const size_t n = items.size();
    std::vector<Run> runs;
    std::vector<Value> buffer;
    for (size_t lo = 0; lo < n;) {
        const size_t hi = std::min(n, lo + kRun);
        for (size_t i = lo + 1; i < hi; ++i) {
            // After every element not greater than items[i], which keeps
            // equal elements in their order.
            size_t left = lo, right = i;
            while (left < right) {
                const size_t mid = left + (right - left) / 2;
                if (co_await vm::lend(items[i], items[mid])) right = mid;
                else left = mid + 1;
            }
            if (left == i) continue;
            Value moving = std::move(items[i]);
            std::move_backward(items.begin() + std::ptrdiff_t(left), items.begin() + std::ptrdiff_t(i),
                               items.begin() + std::ptrdiff_t(i + 1));
            items[left] = std::move(moving);
        }
        runs.push_back({lo, 0});
        lo = hi;
        // The last two runs merge when they are of one depth, and every run
        // left merges once all are sorted.
        while (runs.size() >= 2 && (lo == n || runs[runs.size() - 1].depth == runs[runs.size() - 2].depth)) {
            const size_t start = runs[runs.size() - 2].start;
            const size_t mid = runs.back().start;
            runs.pop_back();
            ++runs.back().depth;
            // Runs already in order need no merge.
            if (!co_await vm::lend(items[mid], items[mid - 1])) continue;
            // The left run goes to the buffer; taking its element on a tie
            // keeps the sort stable.
            buffer.assign(std::make_move_iterator(items.begin() + std::ptrdiff_t(start)),
                          std::make_move_iterator(items.begin() + std::ptrdiff_t(mid)));
            size_t next = 0, right = mid, to = start;
            while (next < buffer.size() && right < hi) {
                if (co_await vm::lend(items[right], buffer[next])) items[to++] = std::move(items[right++]);
                else items[to++] = std::move(buffer[next++]);
            }
            while (next < buffer.size()) items[to++] = std::move(buffer[next++]);
        }
    }
}

// Ordering of ASORT without a block: values of one kind by their natural
// order (texts byte-wise, numbers by value, dates by instant, .F. before
// .T.); values of different kinds by kind, Nil first, then logicals,
// numbers, dates and texts; arrays, objects and blocks after those, in the
// order they stand. This is a strict weak order over every value.
int kindRank(const Value& v) {
    switch (v.kind()) {
        case Kind::Absent:
        case Kind::Nil: return 0;
        case Kind::Logical: return 1;
        case Kind::Number: return 2;
        case Kind::Date: return 3;
        case Kind::String: return 4;
        default: return 5;
    }
}

struct NaturalLess {
    bool operator()(const Value& a, const Value& b) const {
        if (a.isNumber() && b.isNumber()) return numberLess(a.asNumber(), b.asNumber());
        int ra = kindRank(a), rb = kindRank(b);
        if (ra != rb) return ra < rb;
        switch (ra) {
            case 1: return !a.asLogical() && b.asLogical();
            case 3: return a.asDate().micros < b.asDate().micros;
            case 4: return a.stringView() < b.stringView();  // byte-wise: compares as unsigned bytes
            default: return false;
        }
    }
    // NaN after every other number, so the order stays strict and weak.
    static bool numberLess(double x, double y) {
        if (x != x) return false;
        if (y != y) return true;
        return x < y;
    }
};

Answer aSort(VM& vm, Args args) {
    Value array = getArg(args, 0);
    if (!array.isArray()) return array;
    ArrayData& target = array.asArray();
    const Value& blockArg = getArg(args, 3);
    if (!blockArg.isBlock()) {
        // No program code runs during this sort, so it works in place.
        runtime::SharedLock lock(target);
        std::vector<Value>& elements = target.elements;
        Range range = subRange(getArg(args, 1), getArg(args, 2), elements.size());
        auto first = elements.begin() + std::ptrdiff_t(range.start - 1);
        NaturalLess less;
        std::stable_sort(first, first + std::ptrdiff_t(range.count), less);
        return array;
    }

    // The block may change the array while the sort runs: sort a copy of the
    // range and write it back over whatever positions still exist.
    std::vector<Value> items;
    Range range;
    {
        runtime::ElementsView elements(target);
        range = subRange(getArg(args, 1), getArg(args, 2), elements.size());
        auto first = elements.begin() + std::ptrdiff_t(range.start - 1);
        items.assign(first, first + std::ptrdiff_t(range.count));
    }
    if (range.count == 0) return array;
    Value block = blockArg;
    VM::BlockWalk sort = sortWalk(items);
    support::Status failure = vm.evalWalk(block, sort);
    // After a failure the block is not called again: the question it failed
    // on and every later one are answered false, so the sort ends quickly
    // with a permutation of what it had.
    if (!failure.ok()) sort.answerRest(false);
    // A block may have handed the array to another VM meanwhile.
    for (const Value& v : items) runtime::shareInto(target, v);
    {
        runtime::SharedLock lock(target);
        std::vector<Value>& now = target.elements;
        for (size_t i = 0; i < items.size() && size_t(range.start - 1) + i < now.size(); ++i)
            std::swap(now[size_t(range.start - 1) + i], items[i]);
    }
    if (!failure.ok()) return failure.error();
    return array;
}

}  // namespace

constexpr NativeEntry kArrayEntries[] = {
    {"ARRAY", array},
    {"AADD", aAdd},
    {"ASIZE", aSize},
    {"ASCAN", aScan},
    {"ADEL", aDel},
    {"AINS", aIns},
    {"ALEN", aLen},
    {"ACLONE", aClone},
    {"AFILL", aFill},
    {"ASORT", aSort},
    {"ACOPY", aCopy},
    {"ASCANX", aScanX},
    {"ATAIL", aTail},
};

constinit const NativeFamily kArrayFamily{"lib/arrays.cpp", kArrayEntries};

}  // namespace morlac::lib
