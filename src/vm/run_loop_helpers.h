// The run loop's helpers (VM::runLoop, run_loop.cpp, is their one user):
// small steps on values, numbers and texts, the reads of operands and
// elements the fused instructions make where the operands lie, and (from
// their homes, vm/fused_forms.inc) the handlers of the fused instructions
// that have a copy per kind of operand.
// Every one is inlined into the loop, which keeps its state in registers;
// those that read the running frame take its slots (locals) and, where they
// move them, the stack top (sp) and the index (ip) as arguments.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "support/name_map.h"
#include "vm/fused.h"
#include "vm/intrinsics.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm::loop {

using compiler::Opcode;
using runtime::Value;

// The number-only remainder of the truncated operands: false when the
// general path must decide (an operand of magnitude 2^53 or more, or a
// divisor that truncates to zero). Operands within 32 bits divide in 32 bits,
// which is several times faster on many cores and gives the same result
// (neither can be INT32_MIN, so the division cannot overflow).
__attribute__((always_inline)) inline bool fastRemainder(double a, double b, double& out) {
    constexpr double k31 = 2147483648.0;
    constexpr double kExact = 9007199254740992.0;  // 2^53
    double magnitudeA = std::fabs(a), magnitudeB = std::fabs(b);
    if (__builtin_expect(magnitudeA < k31 && magnitudeB < k31, 1)) {
        if (int32_t(b) == 0) return false;
        out = double(int32_t(a) % int32_t(b));
        return true;
    }
    if (!(magnitudeA < kExact && magnitudeB < kExact) || int64_t(b) == 0) return false;
    out = double(int64_t(a) % int64_t(b));
    return true;
}

// A quotient of two numbers; false for a divisor of zero (of either sign),
// which the general path reports.
__attribute__((always_inline)) inline bool fastQuotient(double a, double b, double& out) {
    if (b == 0) return false;
    out = a / b;
    return true;
}

// ADD, SUB, MUL, DIV or MOD of two numbers, as the fused instructions use them;
// false when DIV or MOD must take the general path.
__attribute__((always_inline)) inline bool fusedArithmetic(Opcode op, double a, double b, double& out) {
    switch (op) {
    case Opcode::ADD: out = a + b; return true;
    case Opcode::SUB: out = a - b; return true;
    case Opcode::MUL: out = a * b; return true;
    case Opcode::DIV: return fastQuotient(a, b, out);
    default: return fastRemainder(a, b, out);  // MOD
    }
}

// The index (x op y) op2 z worked out in whole numbers, when it is a
// remainder then a whole number added or subtracted (a[(i % n) + 1]) with
// every operand below 2^31: the remainder as fastRemainder takes it, and no
// round trip through a double between it and the element. False otherwise,
// for fusedArithmetic to work the index out.
__attribute__((always_inline)) inline bool wholeIndex(Opcode op, Opcode op2, double x, double y, double z,
                                                       int64_t& index) {
    constexpr double k31 = 2147483648.0;
    if (op != Opcode::MOD || (op2 != Opcode::ADD && op2 != Opcode::SUB)) return false;
    if (!(std::fabs(x) < k31 && std::fabs(y) < k31 && std::fabs(z) < k31)) return false;
    const int32_t divisor = int32_t(y), offset = int32_t(z);
    if (divisor == 0 || double(offset) != z) return false;
    const int64_t remainder = int32_t(x) % divisor;
    index = op2 == Opcode::ADD ? remainder + offset : remainder - offset;
    return true;
}

// ADD, SUB or MUL of two numbers: what an accumulating store applies.
__attribute__((always_inline)) inline double accumulated(Opcode op, double a, double b) {
    return op == Opcode::ADD ? a + b : op == Opcode::SUB ? a - b : a * b;
}

// Whether two texts hold the same bytes. Short ones, the usual case, are
// compared a word or two at a time in place, where a call to memcmp would
// cost more than the comparison. NOTE: support::sameBytes does the same;
// the loop keeps this copy of its own, since calling that one instead moved
// the loop's register choices (vm/method_call 0.7% more instructions).
__attribute__((always_inline)) inline bool sameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (x == y) return true;
    auto word8 = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    auto word4 = [](const char* p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    // Two words that together cover the bytes, overlapping when fewer.
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8) return word8(x) == word8(y) && word8(x + n - 8) == word8(y + n - 8);
    if (n >= 4) return word4(x) == word4(y) && word4(x + n - 4) == word4(y + n - 4);
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// v op x (op ADD, SUB or MUL) as the number the variable v takes, v the
// number it holds. What a variable holds is never -0 (Value::number makes it
// 0), and a sum or a difference whose first term is no -0 is no -0 either:
// only a product takes the addition that makes -0 into 0, and a loop's chain
// of updates to a counter or a sum is that addition shorter.
__attribute__((always_inline)) inline Value accumulatedNumber(Opcode op, double v, double x) {
    if (op == Opcode::ADD) return Value::numberNotNegativeZero(v + x);
    if (op == Opcode::SUB) return Value::numberNotNegativeZero(v - x);
    return Value::number(v * x);
}

// LT, GT, LTE, GTE, EQ or NEQ of two texts whose byte order is `order`
// (below, at or above zero), as the operators give them.
__attribute__((always_inline)) inline bool textComparison(Opcode op, int order) {
    switch (op) {
    case Opcode::LT: return order < 0;
    case Opcode::GT: return order > 0;
    case Opcode::LTE: return order <= 0;
    case Opcode::GTE: return order >= 0;
    case Opcode::EQ: return order == 0;
    default: return order != 0;  // NEQ
    }
}

// A comparison of two texts as the operators make it: EQ and NEQ by their
// bytes, the orderings by byte order.
__attribute__((always_inline)) inline bool textsCompared(Opcode op, std::string_view a, std::string_view b) {
    if (op == Opcode::EQ) return sameText(a, b);
    if (op == Opcode::NEQ) return !sameText(a, b);
    return textComparison(op, runtime::textOrder(a, b));
}

// LT, GT, LTE, GTE, EQ or NEQ of two numbers, as the operators give them.
__attribute__((always_inline)) inline bool numberComparison(Opcode op, double a, double b) {
    switch (op) {
    case Opcode::LT: return a < b;
    case Opcode::GT: return a > b;
    // NOTE: orderings compare as -1/0/1 with NaN giving 0, so NaN <= x holds.
    case Opcode::LTE: return !(a > b);
    case Opcode::GTE: return !(a < b);
    case Opcode::EQ: return a == b;
    default: return !(a == b);  // NEQ
    }
}

// The comparisons of comparedInPlace beyond two numbers and two texts, by
// the operators' own rules (Value::equals, runtime::relCmp): 1 or 0 the
// answer, -1 where the general path must answer. Out of line, so the
// handlers that compare keep their size and their registers.
[[gnu::noinline]] inline int comparedKinds(Opcode op, const Value& x, const Value& y) {
    if (x.isCell() || y.isCell()) return -1;
    // Two dates compare by their instants (the empty date's lies below all).
    if (x.isDate() && y.isDate()) {
        const int64_t a = x.asDate().micros, b = y.asDate().micros;
        return textComparison(op, a < b ? -1 : a > b ? 1 : 0);
    }
    if (op == Opcode::EQ || op == Opcode::NEQ) {
        if (op == Opcode::EQ && x.isObject()) return -1;  // its class may define the comparison
        return x.equals(y) == (op == Opcode::EQ);
    }
    return textComparison(op, runtime::relCmp(x, y));
}

// A comparison of any two values, as the operators give it, decided where
// the values lie. False, with nothing decided, where the general path must
// answer: a captured variable's cell, and an object on the left of == (its
// class may define the comparison). Two numbers and two texts are compared
// here, the rest by comparedKinds.
__attribute__((always_inline)) inline bool comparedInPlace(Opcode op, const Value& x, const Value& y, bool& holds) {
    if (x.isNumber() && y.isNumber()) {
        holds = numberComparison(op, x.asNumber(), y.asNumber());
        return true;
    }
    if (x.isString() && y.isString()) {
        holds = textsCompared(op, x.stringView(), y.stringView());
        return true;
    }
    const int answer = comparedKinds(op, x, y);
    holds = answer > 0;
    return answer >= 0;
}

// v op Nil, as comparedInPlace decides it, from v's kind alone (a captured
// variable's cell is not looked into): Nil reads as 0 in an ordering.
__attribute__((always_inline)) inline bool comparedWithNil(Opcode op, const Value& v, bool& holds) {
    if (__builtin_expect(v.isCell(), 0)) return false;
    if (op == Opcode::EQ || op == Opcode::NEQ) {
        if (op == Opcode::EQ && v.isObject()) return false;
        holds = v.isNil() == (op == Opcode::EQ);
        return true;
    }
    if (v.isString()) return false;
    // An ordering reads a logical as 1 or 0 and other kinds but texts as 0.
    holds = numberComparison(op, v.isNumber() ? v.asNumber() : v.isLogical() && v.asLogical() ? 1.0 : 0.0, 0.0);
    return true;
}

// The element at a number index (its fraction dropped, as every index is)
// of elements; nullptr when it is out of range or NaN.
__attribute__((always_inline)) inline Value* elementAt(std::vector<Value>& elements, double index) {
#if defined(__SSE2__) && defined(__x86_64__)
    // The processor's truncation answers for every number (NaN and numbers
    // beyond 64 bits give the lowest integer), so one unsigned comparison
    // with the size turns away indexes below 1, past the end and NaN.
    const uint64_t at = uint64_t(_mm_cvttsd_si64(_mm_set_sd(index))) - 1;
    if (at >= elements.size()) return nullptr;
    return &elements[at];
#else
    // Compared as a number first: converting an index out of range would be
    // undefined. (Signed conversions: a vector's size and index lie far
    // below 2^63.)
    if (!(index >= 1.0 && index < double(int64_t(elements.size())) + 1.0)) return nullptr;
    return &elements[size_t(int64_t(index) - 1)];
#endif
}
// The same at a whole-number index.
__attribute__((always_inline)) inline Value* elementAt(std::vector<Value>& elements, int64_t index) {
    if (!(index >= 1 && index <= int64_t(elements.size()))) return nullptr;
    return &elements[size_t(index - 1)];
}

// A copy of v, its record counted here: the loop is too large for Value's
// copy constructor to be inlined into it.
__attribute__((always_inline)) inline Value copyOf(const Value& v) {
    if (v.isHeap()) runtime::detail::retain(v.heap());
    return Value::adoptBits(v);
}

// v let go of (its count dropped here, as in copyOf) and left Nil.
__attribute__((always_inline)) inline void clearValue(Value& v) {
    if (v.isHeap()) runtime::detail::release(v.heap());
    ::new (static_cast<void*>(&v)) Value();
}

// A value's two words, held in two registers between a read and a store.
// Copied as they stand, the two words would be merged by the compiler into
// one 16-byte load and store, and the next instruction's read of one word
// of the copy (its kind, or its record) would then wait for the store to
// reach the cache instead of taking the word from the store.
struct Words {
    uint64_t head, body;
};
__attribute__((always_inline)) inline Words wordsOf(const Value& v) {
    Words words;
    std::memcpy(&words.head, static_cast<const void*>(&v), 8);
    std::memcpy(&words.body, reinterpret_cast<const char*>(&v) + 8, 8);
    __asm__("" : "+r"(words.head), "+r"(words.body));
    return words;
}
__attribute__((always_inline)) inline void storeWords(Value& target, Words words) {
    std::memcpy(static_cast<void*>(&target), &words.head, 8);
    std::memcpy(reinterpret_cast<char*>(&target) + 8, &words.body, 8);
}

// The same as one 16-byte store, for a value the next instructions read
// whole: a 16-byte load takes its bytes from one store of as many, not from
// two of eight (a value a built-in has just written word by word is read
// word by word, then stored whole here).
__attribute__((always_inline)) inline void storeWhole(Value& target, Words words) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&target), _mm_set_epi64x(int64_t(words.body), int64_t(words.head)));
#else
    storeWords(target, words);
#endif
}

// A value whose words were moved elsewhere becomes Nil with one store of its
// first word (what setHead(Kind::Nil) stores); nothing is released.
__attribute__((always_inline)) inline void leaveNil(Value& moved) {
    const uint64_t head = uint8_t(runtime::Kind::Nil);
    std::memcpy(static_cast<void*>(&moved), &head, 8);
}

// target takes from's value (from is left Nil); what target held is let go
// of here.
__attribute__((always_inline)) inline void moveInto(Value& target, Value& from) {
    if (target.isHeap()) runtime::detail::release(target.heap());
    storeWords(target, wordsOf(from));
    ::new (static_cast<void*>(&from)) Value();
}

// target takes a copy of from's value. The copy is counted before what
// target held is let go of, so from may lie inside it (a[i] := a[i], or
// v := v[1]).
__attribute__((always_inline)) inline void copyInto(Value& target, const Value& from) {
    const Words words = wordsOf(from);
    if (from.isHeap()) runtime::detail::retain(from.heap());
    if (target.isHeap()) runtime::detail::release(target.heap());
    storeWords(target, words);
}

// Operand n of a fused site as a number: its constant, or what its slot
// holds when that is a plain number (not a captured cell, not another kind).
// The caller has checked the site's slotsNeeded. kinds stands for the site's
// slotOperands (a constant where the handler has a copy per kind).
[[gnu::always_inline]] inline bool kindNumber(const Value* locals, unsigned kinds, const FusedSite& site, int n,
                                              double& out) {
    if (!(kinds & (1u << n))) {
        out = site.constant[n];
        return true;
    }
    const Value& v = locals[site.slot[n]];
    if (!v.isNumber()) return false;
    out = v.asNumber();
    return true;
}
[[gnu::always_inline]] inline bool siteNumber(const Value* locals, const FusedSite& site, int n, double& out) {
    return kindNumber(locals, site.slotOperands, site, n, out);
}

// Room for a value of an inline kind, which needs no destructor: the loop
// is too large for Value's to be inlined into it.
struct InlineScratch {
    alignas(Value) unsigned char bytes[sizeof(Value)];
};

// Operand n of a fused site as a value: what its slot holds, or its number
// constant made in scratch.
[[gnu::always_inline]] inline const Value& siteValue(const Value* locals, const FusedSite& site, int n,
                                                     InlineScratch& scratch) {
    if (site.slotOperands & (1u << n)) return locals[site.slot[n]];
    return *::new (static_cast<void*>(scratch.bytes)) Value(Value::number(site.constant[n]));
}

// The element at an index (a number, or a whole number) of the array held
// directly in a slot (read or set in place, not counted); nullptr when the
// slot holds no array of this VM's own or the index is out of range.
template <class Index>
[[gnu::always_inline]] inline Value* slotElement(const Value* locals, uint32_t at, Index index) {
    const Value& held = locals[at];
    if (!held.isArray() || held.heap()->isShared()) return nullptr;
    return elementAt(held.asArray().elements, index);
}

// v := a[index] of a site whose operand 0 is a's slot and whose STORE step
// is v's, v no captured variable: the element slotElement finds is copied
// straight into v. False when it finds none.
template <class Index>
[[gnu::always_inline]] inline bool storeSlotElement(Value* locals, const FusedSite& site, Index index) {
    const Value* element = locals[site.store].isCell() ? nullptr : slotElement(locals, site.slot[0], index);
    if (!element) return false;
    copyInto(locals[site.store], *element);
    return true;
}

// The index (x op y) op2 z handed to use, worked out in whole numbers where
// wholeIndex can and as numbers otherwise; false when it cannot be worked
// out here or use gives false.
template <class Use>
[[gnu::always_inline]] inline bool withComputedIndex(Opcode op, Opcode op2, double x, double y, double z, Use use) {
    int64_t whole;
    if (wholeIndex(op, op2, x, y, z, whole)) return use(whole);
    double inner, index;
    return fusedArithmetic(op, x, y, inner) && fusedArithmetic(op2, inner, z, index) && use(index);
}

// Makes a copy of the element slotElement finds at sp, the caller then
// raising the stack by one; false when it finds none. The caller has checked
// there is room on the stack.
template <class Index>
[[gnu::always_inline]] inline bool pushSlotElement(Value* sp, const Value* locals, uint32_t at, Index index) {
    const Value* element = slotElement(locals, at, index);
    if (!element) return false;
    ::new (static_cast<void*>(sp)) Value(copyOf(*element));
    return true;
}

// The object held directly in a slot, for its properties to be read in
// place (not counted); nullptr when the slot holds no object of this VM's
// own.
[[gnu::always_inline]] inline runtime::ObjectData* slotObject(const Value* locals, uint32_t at) {
    const Value& held = locals[at];
    if (!held.isObject() || held.heap()->isShared()) return nullptr;
    return &held.asObject();
}

// a[i][j] with a held directly in a slot, in the same way as slotElement:
// the outer array keeps the inner one alive while it is read or set in
// place, and an inner array another VM can reach is not touched.
[[gnu::always_inline]] inline Value* slotElement2(const Value* locals, uint32_t at, double first, double second) {
    const Value* row = slotElement(locals, at, first);
    if (!row || !row->isArray() || row->heap()->isShared()) return nullptr;
    return elementAt(row->asArray().elements, second);
}

// x op y of the two values on top of the stack (sp just past them), when
// both are numbers and fusedArithmetic can work it out; the stack is left
// as it is.
[[gnu::always_inline]] inline bool stackArithmetic(const Value* sp, Opcode op, double& result) {
    return sp[-2].isNumber() && sp[-1].isNumber() && fusedArithmetic(op, sp[-2].asNumber(), sp[-1].asNumber(), result);
}

// x op element, x the value on top of the stack, replaced by the result
// when both are numbers and fusedArithmetic can work it out; false (and
// nothing changed) otherwise or when there is no element.
[[gnu::always_inline]] inline bool topElementArithmetic(Value& top, Opcode op, const Value* element) {
    double result;
    if (!element || !top.isNumber() || !element->isNumber() ||
        !fusedArithmetic(op, top.asNumber(), element->asNumber(), result))
        return false;
    ::new (static_cast<void*>(&top)) Value(Value::number(result));
    return true;
}

// LEN of what a slot holds (a captured variable's value); an array of this
// VM's own is read first, in place.
[[gnu::always_inline]] inline double slotLength(const Value* locals, uint32_t at) {
    const Value& held = locals[at];
    if (held.isArray() && !held.heap()->isShared()) return double(held.asArray().elements.size());
    return lengthOf(held.isCell() ? held.asCell().value : held);
}

// ForIndexLenTest's test: 1 when the loop goes on, 0 when it ends, -1 when
// its counter, index or step is not a number or there is no element in
// place. Out of line, so the run loop's other handlers keep their
// registers.
enum : int { kLoopUnfused = -1, kLoopEnds = 0, kLoopGoes = 1 };
[[gnu::noinline]] inline int forIndexLenGoes(const Value* locals, const FusedSite& site) {
    double counter, index, step;
    // The usual loop, For i := 1 To Len(a[k]): the counter and the array in
    // slots, the index and the step constants.
    constexpr unsigned kUsual = 0b0011;
    if (site.slotOperands == kUsual) {
        if (!kindNumber(locals, kUsual, site, 0, counter)) return kLoopUnfused;
        index = site.constant[2];
        step = site.constant[3];
    } else if (!siteNumber(locals, site, 0, counter) || !siteNumber(locals, site, 2, index) ||
               !siteNumber(locals, site, 3, step)) {
        return kLoopUnfused;
    }
    const Value* element = slotElement(locals, site.slot[1], index);
    if (!element) return kLoopUnfused;
    // An array of this VM's own (the usual element) is measured first.
    const double limit = element->isArray() && !element->heap()->isShared()
                             ? double(int64_t(element->asArray().elements.size()))
                             : lengthOf(*element);
    return (step >= 0 ? counter <= limit : counter >= limit) ? kLoopGoes : kLoopEnds;
}

// The elements of the array held directly in a slot when one more fits
// without growing it; nullptr otherwise (AADD then takes its own path).
[[gnu::always_inline]] inline std::vector<Value>* appendRoom(const Value* locals, uint32_t at) {
    const Value& held = locals[at];
    if (!held.isArray() || held.heap()->isShared()) return nullptr;
    std::vector<Value>& elements = held.asArray().elements;
    return elements.size() < elements.capacity() && elements.size() < runtime::ArrayData::kMaxElements ? &elements
                                                                                                         : nullptr;
}

// == (equal true) or != of the two values below top when both are texts,
// done whole: the answer takes the left one's place (the caller drops the
// stack by one). False, with nothing changed, otherwise.
[[gnu::always_inline]] inline bool comparedTexts(Value* top, bool equal) {
    Value& left = top[-2];
    if (!left.isString() || !top[-1].isString()) return false;
    const bool same = sameText(left.stringView(), top[-1].stringView());
    clearValue(top[-1]);
    runtime::detail::release(left.heap());
    ::new (static_cast<void*>(&left)) Value(Value::logical(same == equal));
    return true;
}

// A comparison of the two values below top that comparedInPlace decides,
// done whole: both are let go of and the answer takes the left one's place
// (the caller drops the stack by one). False, with nothing changed,
// otherwise. Out of line: the handlers try two numbers (and == and != two
// texts) themselves.
[[gnu::noinline]] inline bool comparedOnStack(Value* top, Opcode op) {
    bool holds;
    // x == Nil and x != Nil, as `If oJson[cKey] == Nil` tests, are decided
    // by x's kind alone.
    const bool decided = top[-1].isNil() ? comparedWithNil(op, top[-2], holds)
                                         : comparedInPlace(op, top[-2], top[-1], holds);
    if (!decided) return false;
    clearValue(top[-1]);
    clearValue(top[-2]);
    ::new (static_cast<void*>(&top[-2])) Value(Value::logical(holds));
    return true;
}

// top[-1] op Nil as comparedWithNil decides it: 1 or 0 the answer, the
// value let go of (the caller drops the stack by one); -1, with nothing
// changed, where it does not decide. Out of line, as comparedOnStack.
[[gnu::noinline]] inline int nilTestedOnStack(Value* top, Opcode op) {
    bool holds;
    if (!comparedWithNil(op, top[-1], holds)) return -1;
    clearValue(top[-1]);
    return holds;
}

// ADD or SUB of the two values below top that are not two numbers, worked
// out where they lie when arithmeticInPlace can (dates and days, text
// joins): the answer takes the left one's place (the caller drops the stack
// by one). Out of line, so the handlers keep their registers.
[[gnu::noinline]] inline bool arithmeticOnStack(Value* top, Opcode op) { return arithmeticInPlace(op, top[-2], top[-1]); }

// The Increment of a variable that holds a near date: d++, d += n, d -= n
// move it by days, as the operators do. False, with nothing changed,
// otherwise.
[[gnu::noinline]] inline bool steppedDate(Value* locals, const FusedSite& site, Opcode op) {
    Value& v = locals[site.slot[0]];
    double by;
    runtime::Date moved;
    if (!v.isDate() || op == Opcode::MUL || !siteNumber(locals, site, 1, by) ||
        !runtime::movedNearDate(v.asDate(), op == Opcode::ADD ? by : -by, moved))
        return false;
    // Whole: the variable is read next (LOAD_LOCAL reads 16 bytes at once).
    storeWhole(v, wordsOf(Value::date(moved)));
    return true;
}

// ADD of two values on the stack followed by a store, done whole: s := s + x
// (and s += x) with text. When the variable stored to (a block's captured
// one included) and the left operand are the text's only holders, the
// variable lets go of it and the text grows in place (its room doubling)
// rather than being copied whole on every append. False, with nothing
// changed, when that does not apply (the caller drops the stack by two when
// it does). `in` is the ADD, ip one past it.
[[gnu::always_inline]] inline bool appendToStoredText(Value* sp, size_t& ip, const compiler::Instruction* in,
                                                      size_t codeSize, Value* locals, size_t localCount) {
    Value& left = sp[-2];
    if (!left.isString() || ip >= codeSize) return false;
    const compiler::Instruction& store = in[1];
    if ((store.op != Opcode::STORE_LOCAL && store.op != Opcode::STORE_GLOBAL) || uint64_t(store.arg) >= localCount)
        return false;
    Value* target = &locals[size_t(store.arg)];
    if (target->isCell() && !target->asCell().isShared()) target = &target->asCell().value;
    const Value& right = sp[-1].deref();
    if (!target->isString() || target->heap() != left.heap() || left.heap()->isShared() ||
        left.heap()->refs.load(std::memory_order_relaxed) != 2 || !right.isString() ||
        !runtime::joinFits(left.asString().size(), right.asString().size()))
        return false;
    *target = Value();
    Value joined = runtime::concatInto(std::move(left), right.stringView());
    sp[-2] = Value();
    sp[-1] = Value();
    *target = std::move(joined);
    ++ip;
    return true;
}

// The handlers of the fused instructions with a copy per kind of their
// operands, run<NAME> (runAccumulate for Accumulate ...), at their forms'
// homes.
#define MORLAC_FUSED_KIND_FUNCTIONS
#include "vm/fused_forms.inc"
#undef MORLAC_FUSED_KIND_FUNCTIONS

}  // namespace morlac::vm::loop
