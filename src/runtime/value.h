// The value model's core: the 16-byte tagged Value, the kinds, the header
// of heap records and their counting (Ref, sharing), error values and the
// four conversions. Strings, arrays and objects, operators and number text
// have headers of their own (strings.h, containers.h, operators.h,
// number_text.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/date.h"

namespace morlac::runtime {

// ---------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------

// Inline kinds come first so "is refcounted?" is one compare against String.
enum class Kind : uint8_t {
    Absent,   // a slot holding no value at all; reads as Nil everywhere
    Nil,
    Number,   // IEEE double
    Logical,
    Date,     // instant + zone, see Date
    String,   // immutable byte string
    Array,
    Object,
    Block,    // code block
    Error,    // ErrorValue: a language value and a catchable error at once
    Cell,     // captured-variable box; VM-internal, never a language value
};

constexpr bool isHeapKind(Kind k) { return k >= Kind::String; }

// ---------------------------------------------------------------------------
// Saturating conversions: never undefined behaviour on any double.
// NaN -> 0, +-Inf and out-of-range values clamp to the type's limits,
// everything else truncates toward zero.
// ---------------------------------------------------------------------------

inline int64_t saturateInt64(double x) {
    // 2^63 is exact; every double strictly inside (-2^63, 2^63) truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    if (x > -kLimit && x < kLimit) return static_cast<int64_t>(x);  // NaN fails both
    if (x != x) return 0;
    return x > 0 ? INT64_MAX : INT64_MIN;
}
inline int32_t saturateInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    if (x != x) return 0;
    return x > 0 ? INT32_MAX : INT32_MIN;
}

// ---------------------------------------------------------------------------
// Heap records and the intrusive reference
// ---------------------------------------------------------------------------

// Header of every refcounted record. No vtable: release dispatches on kind.
//
// A record that only one VM can reach counts with plain loads and stores; one
// that has become reachable from another VM (see share()) is marked shared,
// for good, and counts with atomic read-modify-writes. A shared container also
// takes its small lock around every read and change of its contents. The mark
// is set by the one VM that reaches the record before it hands the record
// over, so every other VM sees it set.
struct HeapObject {
    explicit HeapObject(Kind k) : kind(k) {}
    HeapObject(const HeapObject&) = delete;
    HeapObject& operator=(const HeapObject&) = delete;

    // Inline everywhere: the run loop is too large for the compiler to
    // choose to, and every count taken or dropped asks it.
    __attribute__((always_inline)) bool isShared() const { return shared.load(std::memory_order_relaxed) != 0; }

    mutable std::atomic<uint32_t> refs{1};
    const Kind kind;
    mutable std::atomic<uint8_t> shared{0};
    mutable std::atomic<uint8_t> lockWord{0};  // held by one thread inside a shared container's operation
};

namespace detail {
// Frees a record whose count reached zero. Destruction of nested records is
// iterative, so dropping a deeply nested array cannot exhaust the stack.
void destroyHeap(HeapObject* object) noexcept;
// True while this thread frees records (no collection may start then).
bool destroyingNow() noexcept;
// The count of a shared record, or the last count of any record (out of
// line: keeps Value's copy and assignment small enough to inline everywhere).
void releaseSlow(HeapObject* object) noexcept;

__attribute__((always_inline)) inline void retain(const HeapObject* object) noexcept {
    if (object->isShared()) {
        object->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
        object->refs.store(object->refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

// Drops one count.
__attribute__((always_inline)) inline void release(HeapObject* object) noexcept {
    if (!object->isShared()) {
        uint32_t n = object->refs.load(std::memory_order_relaxed);
        if (n != 1) {
            object->refs.store(n - 1, std::memory_order_relaxed);
            return;
        }
    }
    releaseSlow(object);
}

void lockSlow(const HeapObject* object) noexcept;
inline void lockHeap(const HeapObject* object) noexcept {
    uint8_t free = 0;
    if (!object->lockWord.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
        lockSlow(object);
}
inline void unlockHeap(const HeapObject* object) noexcept { object->lockWord.store(0, std::memory_order_release); }
}  // namespace detail

// Holds a shared record's lock for one operation on its contents; does
// nothing for a record that only this VM reaches. While it is held the thread
// runs no program code, takes no other record's lock and waits for nothing.
class SharedLock {
public:
    explicit SharedLock(const HeapObject& object) : held_(object.isShared() ? &object : nullptr) {
        if (held_) detail::lockHeap(held_);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    ~SharedLock() {
        if (held_) detail::unlockHeap(held_);
    }

private:
    const HeapObject* held_;
};

// Owning pointer to a refcounted record (one count per Ref).
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes over one count already held by the caller (fresh records start at 1).
    static Ref adopt(T* object) { Ref r; r.ptr_ = object; return r; }
    // Adds a count of its own.
    static Ref retain(T* object) {
        if (object) detail::retain(object);
        return adopt(object);
    }

    Ref(const Ref& other) : ptr_(other.ptr_) { if (ptr_) detail::retain(ptr_); }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept { std::swap(ptr_, other.ptr_); return *this; }
    ~Ref() { if (ptr_) detail::release(ptr_); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Gives up the count without releasing it.
    T* leak() { return std::exchange(ptr_, nullptr); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }

private:
    T* ptr_ = nullptr;
};

class StringData;
class ArrayData;
class ObjectData;
class BlockData;
class ErrorData;
class CellData;
struct ClassDef;

// ---------------------------------------------------------------------------
// Value
// ---------------------------------------------------------------------------

class Value {
public:
    // Nil.
    Value() noexcept {
        setHead(Kind::Nil);
        payload_.bits = 0;
    }
    Value(const Value& other) noexcept {
        copyBits(other);
        if (isHeapKind(kind_)) detail::retain(payload_.heap);
    }
    Value(Value&& other) noexcept {
        copyBits(other);
        other.setHead(Kind::Nil);
    }
    Value& operator=(const Value& other) noexcept {
        if (isHeapKind(other.kind_)) detail::retain(other.payload_.heap);
        dropHeap();
        copyBits(other);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            dropHeap();
            copyBits(other);
            other.setHead(Kind::Nil);
        }
        return *this;
    }
    ~Value() { dropHeap(); }

    // --- makers of inline kinds (never allocate) ---
    static Value absent() noexcept { Value v; v.setHead(Kind::Absent); return v; }
    // Negative zero becomes 0 (the text and identity of "the" zero).
    static Value number(double x) noexcept {
        Value v; v.setHead(Kind::Number); v.payload_.number = x + 0.0; return v;
    }
    // A number the caller knows is no -0, kept as it is.
    static Value numberNotNegativeZero(double x) noexcept {
        Value v; v.setHead(Kind::Number); v.payload_.number = x; return v;
    }
    static Value logical(bool b) noexcept {
        Value v; v.setHead(Kind::Logical); v.payload_.bits = b ? 1 : 0; return v;
    }
    // The first word whole, as setHead stores it.
    static Value date(const Date& d) noexcept {
        Value v{Unset{}};
        const uint64_t head = uint64_t(uint8_t(Kind::Date)) | uint64_t(d.local ? 1 : 0) << 8 |
                              uint64_t(uint32_t(d.offsetSeconds)) << 32;
        std::memcpy(static_cast<void*>(&v), &head, 8);
        v.payload_.integer = d.micros;
        return v;
    }

    // v's bits, taking over a count of its record that the caller has
    // already added by hand (no second count is taken).
    static Value adoptBits(const Value& v) noexcept {
        Value out{Unset{}};
        out.copyBits(v);
        return out;
    }

    // --- makers of refcounted kinds (adopt the reference) ---
    explicit Value(Ref<StringData> s) noexcept;
    explicit Value(Ref<ArrayData> a) noexcept;
    explicit Value(Ref<ObjectData> o) noexcept;
    explicit Value(Ref<BlockData> b) noexcept;
    explicit Value(Ref<ErrorData> e) noexcept;
    explicit Value(Ref<CellData> c) noexcept;

    // --- kind tests ---
    Kind kind() const { return kind_; }
    bool isAbsent() const { return kind_ == Kind::Absent; }
    // Nil or absent: every reader treats the two alike.
    bool isNil() const { return kind_ <= Kind::Nil; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isLogical() const { return kind_ == Kind::Logical; }
    bool isDate() const { return kind_ == Kind::Date; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    // An ObjectValue; an error object does not count.
    bool isObject() const { return kind_ == Kind::Object; }
    bool isBlock() const { return kind_ == Kind::Block; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isCell() const { return kind_ == Kind::Cell; }
    bool isHeap() const { return isHeapKind(kind_); }

    // --- unchecked accessors: call only after the matching is_x() ---
    double asNumber() const { return payload_.number; }
    bool asLogical() const { return payload_.bits != 0; }
    Date asDate() const { return Date{payload_.integer, aux_, flags_ != 0}; }
    StringData& asString() const;
    __attribute__((always_inline)) std::string_view stringView() const;  // isString() only
    ArrayData& asArray() const;
    ObjectData& asObject() const;
    BlockData& asBlock() const;
    ErrorData& asError() const;
    CellData& asCell() const;
    HeapObject* heap() const { return payload_.heap; }

    // New counted references to the record (isX() first).
    Ref<StringData> stringRef() const;
    Ref<ArrayData> arrayRef() const;
    Ref<ObjectData> objectRef() const;
    Ref<BlockData> blockRef() const;
    Ref<ErrorData> errorRef() const;
    Ref<CellData> cellRef() const;

    // --- the four operations of every value ---
    // Equality as the kind defines it; different kinds never equal, except
    // that Nil and absent equal each other. A cell compares by its content.
    bool equals(const Value& other) const {
        if (kind_ == Kind::Number && other.kind_ == Kind::Number) return payload_.number == other.payload_.number;
        return equalsSlow(other);
    }
    bool isTruthy() const {
        if (kind_ == Kind::Logical) return payload_.bits != 0;
        if (kind_ == Kind::Number) return payload_.number != 0;  // NaN != 0: true
        if (kind_ <= Kind::Nil) return false;
        return truthySlow();
    }
    // Text form ("Nil" for Nil and absent).
    std::string string() const;
    // One-letter type code ("U" for Nil and absent).
    std::string_view type() const;

    // Appends the text form to out; the joins of strings and arrays use it
    // to build their text without temporaries.
    void appendText(std::string& out) const;

    // Same record (refcounted kinds) or same bits (inline kinds).
    bool sameIdentity(const Value& other) const;

    // A cell's content, else the value itself.
    const Value& deref() const;

private:
    struct Unset {};
    explicit Value(Unset) noexcept {}
    bool equalsSlow(const Value& other) const;
    bool truthySlow() const;
    void dropHeap() noexcept { if (isHeapKind(kind_)) detail::release(payload_.heap); }
    // The first word whole (the kind, every other field of it 0), in one
    // store: a later read of the word, as copyBits makes, is then served
    // from that store rather than waiting for several smaller ones.
    void setHead(Kind k) noexcept {
        const uint64_t head = uint8_t(k);
        std::memcpy(static_cast<void*>(this), &head, 8);
    }
    // Two word moves instead of five field stores.
    void copyBits(const Value& other) noexcept {
        uint64_t head, body;
        std::memcpy(&head, static_cast<const void*>(&other), 8);
        std::memcpy(&body, reinterpret_cast<const char*>(&other) + 8, 8);
        std::memcpy(static_cast<void*>(this), &head, 8);
        std::memcpy(reinterpret_cast<char*>(this) + 8, &body, 8);
    }

    Kind kind_;
    uint8_t flags_;      // Date: bit 0 = local zone
    uint16_t reserved_;
    int32_t aux_;        // Date: zone offset in seconds
    union Payload {
        double number;
        uint64_t bits;
        int64_t integer;
        HeapObject* heap;
    } payload_;
};

static_assert(sizeof(Value) == 16, "Value must stay two words");

// Marks v and every record reachable from it as reachable from more than one
// VM: from then on they count atomically and shared containers lock. A VM
// calls it before it hands a value to another VM (job arguments and results,
// process-wide stores) or stores one into a shared container; records
// already marked end the walk, so a large shared structure costs nothing
// more. Only the VM that reaches the unmarked records may call it.
void share(const Value& v);
// share(v) when container is shared: what every store into a container does.
inline void shareInto(const HeapObject& container, const Value& v) {
    if (container.isShared() && v.isHeap() && !v.heap()->isShared()) share(v);
}

class ErrorData final : public HeapObject {
public:
    explicit ErrorData(std::string description)
        : HeapObject(Kind::Error), description(std::move(description)) {}

    const std::string& error() const { return description; }

    std::string description;
    std::string severity = "ERROR";
    std::string stack;
    std::string className = "ErrorClass";
    int64_t genCode = 0;
};

// ---------------------------------------------------------------------------
// Constructors (names of the model)
// ---------------------------------------------------------------------------

inline Value nil() { return Value(); }
inline Value newNumber(double x) { return Value::number(x); }
inline Value newBool(bool b) { return Value::logical(b); }
inline Value newDate(const Date& d) { return Value::date(d); }
// severity "ERROR", className "ErrorClass", empty stack, genCode 0.
Value newError(std::string description);

// ---------------------------------------------------------------------------
// Conversions (absent reads as Nil)
// ---------------------------------------------------------------------------

double toFloatSlow(const Value& v);
// Numeric view: number, 1/0 for logicals, a string's number text, else 0.
inline double toFloat(const Value& v) { return v.isNumber() ? v.asNumber() : toFloatSlow(v); }
std::string toString(const Value& v);
bool toBool(const Value& v);
std::string_view valType(const Value& v);

// ---------------------------------------------------------------------------
// Inline definitions
// ---------------------------------------------------------------------------

inline Value::Value(Ref<ErrorData> e) noexcept : Value(Unset{}) { setHead(Kind::Error); payload_.heap = e.leak(); }
inline ErrorData& Value::asError() const { return *static_cast<ErrorData*>(payload_.heap); }
inline Ref<ErrorData> Value::errorRef() const { return Ref<ErrorData>::retain(&asError()); }

}  // namespace morlac::runtime
