// The value model: the 16-byte tagged Value, its heap records, the four
// conversions, number text forms, dates, and the operators on built-in kinds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/name_map.h"
#include "support/position_index.h"
#include "support/result.h"

namespace morlac::compiler {
struct FunctionInfo;
}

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
// Dates
// ---------------------------------------------------------------------------

// A point in time with the zone it is seen in. Stored inline in a Value.
//
// The empty date is one value apart from every instant: no day at all, the
// date of a blank D field, of CTOD("") and of a DATA ... AS DATE not yet set.
// It is false and EMPTY, prints as blanks in the date layout, is ordered
// before every other date and equal only to itself. Make it with
// Date::empty() and test for it with isEmpty(); every reader of the civil
// fields asks isEmpty() first, as civilTime() has no day to give for it.
struct Date {
    int64_t micros = 0;          // since 1970-01-01 00:00:00 UTC; kEmptyMicros for the empty date
    int32_t offsetSeconds = 0;   // zone offset east of UTC for the civil fields
    bool local = false;          // zone is the process's local zone (offset follows DST)

    // The empty date's mark: below every instant a date may hold, so dates
    // compared by micros put it first. Makers and arithmetic keep real dates
    // above it (kEarliestMicros).
    static constexpr int64_t kEmptyMicros = INT64_MIN;
    static constexpr int64_t kEarliestMicros = INT64_MIN + 1;

    static Date empty() { return Date{kEmptyMicros, 0, false}; }
    // Seconds since the Unix epoch, seen in the local zone.
    static Date fromUnixSeconds(int64_t seconds);
    // Midnight UTC of a civil day (CTOD/STOD style).
    static Date fromCivilUTC(int year, int month, int day);
    // Now, in the local zone, with its clock time.
    static Date localNow();
    // The local calendar day of an instant, as a day: midnight UTC of that
    // day, like every date made from text or read from a table, so a day
    // equals the same day however it was made. today() is DATE()'s.
    static Date localDay(int64_t unixSeconds);
    static Date today();

    bool isEmpty() const { return micros == kEmptyMicros; }
};

struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second, microsecond;
};

// The civil fields of d in its own zone.
CivilTime civilTime(const Date& d);
// Calendar arithmetic on the proleptic Gregorian calendar (H. Hinnant's
// algorithms): days since 1970-01-01 of a civil date and back.
// Constant expressions, so that tables and constants made from them are
// fixed at compile time rather than computed at every start.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
void civilFromDays(int64_t z, int64_t& y, int& m, int& d);
// Whether year y has a month m with a day d (29/02 in leap years only), so
// that a date read from text never rolls over into the next month.
constexpr bool isCivilDay(int64_t y, int m, int d) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "DD/MM/YYYY" in the date's own zone, four-digit year; the empty date's
// blanks in that layout ("  /  /    ").
std::string dateText(const Date& d);
// The 10 bytes of DD/MM/YYYY, or the 8 of YYYYMMDD, of a near date's day
// written at out in one step; false (nothing written) for a date that is
// not near or whose year is not one of 0 to 9999.
bool writeDayMonthYear(const Date& d, char* out);
bool writeCompactDay(const Date& d, char* out);
// Offset east of UTC, in seconds, of the local zone at the given instant.
int32_t localOffsetAt(int64_t unixSeconds);

// OPTIMIZATION: the days of dates whose instants lie far from the int64 ends
// (every date made from a calendar day or the clock), where no arithmetic
// below saturates, read without the saturating steps: a day is then the
// floor of the wall clock's microseconds over a day's. The empty date is
// never near.
inline constexpr int64_t kMicrosPerDay = int64_t(86'400) * 1'000'000;
inline bool isNearDate(const Date& d) {
    constexpr int64_t kNear = int64_t(1) << 61;  // about 73,000 years either side
    return d.micros > -kNear && d.micros < kNear;
}
// The calendar day of a near date's wall clock, counted from a day far
// enough before the near range that every near date's count is positive,
// so that it takes an unsigned division by a constant (no floor steps).
inline constexpr uint64_t kNearDayBias = 26'700'000;  // days: more than 2^61 microseconds and a day's offset
inline uint64_t biasedWallDay(const Date& d) {
    return uint64_t(d.micros + int64_t(d.offsetSeconds) * 1'000'000 + int64_t(kNearDayBias) * kMicrosPerDay) /
           uint64_t(kMicrosPerDay);
}
// The calendar day of a near date's wall clock, in days since 1970-01-01.
inline int64_t nearWallDay(const Date& d) { return int64_t(biasedWallDay(d)) - int64_t(kNearDayBias); }
// Its weekday, Sunday 0 to Saturday 6 (1970-01-01 was a Thursday).
inline unsigned nearWeekday(const Date& d) { return unsigned((biasedWallDay(d) + (4 + 7 - kNearDayBias % 7)) % 7); }
// The calendar parts of a near date's day.
struct DayParts {
    uint64_t biasedDay;  // biasedWallDay
    int64_t year;
    int month, day;
    unsigned weekday;  // Sunday 0 to Saturday 6
};
// OPTIMIZATION: the thread remembers the last day it took apart, so that
// the readers of one date (DOW twice, then DTOS) take it apart once, and
// the day after it (a loop stepping a date) follows from it without the
// calendar conversion.
const DayParts& nearDayParts(const Date& d);
// A near date in a fixed zone moved by whole days, as addDays moves it;
// false for a local date (its offset follows DST), a date that is not near
// and a count beyond 2^20 days, which addDays takes.
inline bool movedNearDate(const Date& d, double days, Date& out) {
    if (d.local || !isNearDate(d) || !(days > -1048576.0 && days < 1048576.0)) return false;
    out = Date{d.micros + int64_t(days) * kMicrosPerDay, d.offsetSeconds, false};
    return true;
}

// NOTE: xBase date arithmetic counts whole calendar days. Adding a number
// moves the date by that many days truncated toward zero (keeping the wall
// clock in a local zone across DST changes); saturates at the int64 range.
// The empty date has no day to move from: it stays the empty date.
Date addDays(const Date& d, double days);
// Calendar days from b to a, each read in its own zone; 0 when either is the
// empty date, which counts no days.
double dayDifference(const Date& a, const Date& b);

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

// ---------------------------------------------------------------------------
// Refcounted records
// ---------------------------------------------------------------------------

// The largest text the language builds (256 MiB): built-ins and the joining
// operators refuse to make a longer one rather than exhaust memory.
inline constexpr size_t kMaxStringBytes = size_t{256} << 20;

// "string size limit exceeded (268435456 bytes)": the refusal of a text
// longer than kMaxStringBytes.
std::string stringLimitMessage();
// Whether a text of a + b bytes stays within kMaxStringBytes.
inline bool joinFits(size_t a, size_t b) { return b <= kMaxStringBytes && a <= kMaxStringBytes - b; }

// Immutable byte string; the bytes follow the header in the same block.
// "Immutable" is what every holder sees: only a record held by exactly one
// Value may be appended to in place (see concatInto).
class StringData final : public HeapObject {
public:
    static Ref<StringData> make(std::string_view bytes);
    // A string of size bytes to be filled through mutableData() before it is
    // shared; capacity >= size leaves room for in-place appends.
    static Ref<StringData> allocate(size_t size, size_t capacity);

    // Inline everywhere: the run loop is too large for the compiler to
    // choose to.
    __attribute__((always_inline)) std::string_view view() const { return {data(), size_}; }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* mutableData() { return reinterpret_cast<char*>(this + 1); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

private:
    friend void detail::destroyHeap(HeapObject*) noexcept;
    friend Value concatInto(Value&& left, std::string_view right);
    StringData(size_t size, size_t capacity) : HeapObject(Kind::String), size_(size), capacity_(capacity) {}

    size_t size_;
    size_t capacity_;
};

// A record that holds values: arrays, objects, code blocks and cells. Each
// thread keeps the containers it made on its own lists, from which the
// cycle collector (cycles.h) finds groups that only refer to one another; a
// shared container moves to one process-wide list. Construction may first
// run a collection of this thread's young containers.
class Container;

namespace detail {
// Container::gcList values.
enum : uint8_t { kUntracked = 0, kYoungList = 1, kOldList = 2, kSharedList = 3 };

// This thread's lists of containers (cycles.cpp owns them). A container
// freed leaves nullptr in its entry; a pass closes the gaps.
struct ContainerLists {
    static constexpr size_t kYoungLimit = 16384;  // a pass once this many are young
    // The young list: entries [youngBase, youngTop) of a fixed room that ends
    // at youngEnd (kYoungLimit entries).
    Container** youngBase = nullptr;
    Container** youngTop = nullptr;
    Container** youngEnd = nullptr;
    std::vector<Container*> old;
    size_t oldAfterFullPass = 0;
    int vmDepth = 0;
    bool passing = false;
};
// None before the thread's first container, and after it let go of them.
inline thread_local ContainerLists* tContainerLists = nullptr;
// The rest of construction: making the lists, or a pass first.
void trackContainer(Container* c);
void untrackShared(Container* c);
}  // namespace detail

class Container : public HeapObject {
public:
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Which list holds the container (kUntracked, or one of the collector's)
    // and where in it; the collector's business alone.
    uint8_t gcList = detail::kUntracked;
    uint32_t gcSlot = 0;

protected:
    explicit Container(Kind k) : HeapObject(k) {
        detail::ContainerLists* lists = detail::tContainerLists;
        Container** top;
        if (lists && (top = lists->youngTop) != lists->youngEnd) {
            *top = this;
            gcList = detail::kYoungList;
            gcSlot = uint32_t(top - lists->youngBase);
            lists->youngTop = top + 1;
        } else {
            detail::trackContainer(this);
        }
    }
    ~Container() {
        switch (gcList) {
            case detail::kYoungList: detail::tContainerLists->youngBase[gcSlot] = nullptr; break;
            case detail::kOldList: detail::tContainerLists->old[gcSlot] = nullptr; break;
            case detail::kSharedList: detail::untrackShared(this); break;
            default: break;
        }
    }
};

class ArrayData final : public Container {
public:
    static constexpr size_t kMaxElements = 1'000'000;

    ArrayData() : Container(Kind::Array) {}
    explicit ArrayData(std::vector<Value> elements) : Container(Kind::Array), elements(std::move(elements)) {}

    // Appends v and returns it. At kMaxElements nothing is appended and an
    // ErrorValue "array size limit exceeded (1000000 elements)" is returned
    // as an ordinary value; the caller decides what to do with it.
    Value add(Value v);

    // Each of these is one atomic step on a shared array. Positions count
    // from 0; out of range reads give false and change nothing.
    size_t size() const;
    bool get(size_t i, Value& out) const {
        // An array only this VM reaches is read without its lock.
        if (__builtin_expect(isShared(), 0)) return getShared(i, out);
        if (i >= elements.size()) return false;
        out = elements[i];
        return true;
    }
    bool set(size_t i, Value v);

    // The list itself: read and change it directly only while no other VM
    // can reach the array (!isShared()), or under a SharedLock, storing only
    // values passed through shareInto first.
    std::vector<Value> elements;

private:
    bool getShared(size_t i, Value& out) const;
};

// Add on a possibly missing array: none gives the error object
// "cannot add to nil array" (as a value, like the size-limit error).
Value arrayAdd(ArrayData* array, Value v);

// The elements of an array as they were at one instant, for code that reads
// them all: the array's own list when no other VM can reach it, a copy taken
// under its lock when one can.
class ElementsView {
public:
    explicit ElementsView(const ArrayData& array);
    ElementsView(const ElementsView&) = delete;
    ElementsView& operator=(const ElementsView&) = delete;
    const std::vector<Value>& list() const { return *list_; }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Value& operator[](size_t i) const { return (*list_)[i]; }
    std::vector<Value>::const_iterator begin() const { return list_->begin(); }
    std::vector<Value>::const_iterator end() const { return list_->end(); }

private:
    std::vector<Value> copy_;
    const std::vector<Value>* list_;
};

struct ValueVisitor {
    virtual void operator()(const Value& v) = 0;

protected:
    ~ValueVisitor() = default;
};

// Hidden state of a built-in class instance (browse, dialog, model, ...).
struct NativeState {
    virtual ~NativeState() = default;
    // The object's text form when its state has one (a decimal shows its
    // digits); false keeps the usual "Object:" and class name.
    virtual bool appendText(std::string& /*out*/) const { return false; }
    // Calls visit on every language value the state holds, so that sharing
    // the object with another VM shares them too.
    virtual void visitValues(ValueVisitor& visit) const { (void)visit; }
};

class ObjectData final : public Container {
public:
    static constexpr size_t kMaxProperties = 10'000;
    // The error a program's assignment of one name more than that raises,
    // the text FROMJSON's refusal of such a document begins with.
    static constexpr std::string_view kTooManyMembers = "too many members";

    struct Property {
        std::string name;
        Value value;
    };

    ObjectData(std::string className, std::shared_ptr<const ClassDef> classDef)
        : Container(Kind::Object), className(std::move(className)), classDef(std::move(classDef)) {}

    // Names are used exactly as passed (callers upper-case property names).
    // The pointers and the list below are for objects no other VM can reach
    // (!isShared()) or for use under a SharedLock.
    const Value* getProp(std::string_view name) const;
    Value* findProp(std::string_view name);
    // findProp that tries position hint first and leaves the found position
    // there, for callers that meet the same name again and again.
    Value* findPropHinted(std::string_view name, uint32_t& hint) {
        if (hint < props_.size() && props_[hint].name == name) return &props_[hint].value;
        long i = find(name);
        if (i < 0) return nullptr;
        hint = uint32_t(i);
        return &props_[size_t(i)].value;
    }
    // The value at a position below propCount(), unchecked.
    Value* propAt(size_t i) { return &props_[i].value; }
    // A copy of the property's value, read in one step; false when absent.
    bool readProp(std::string_view name, Value& out) const;
    bool hasProp(std::string_view name) const;
    // Replaces in place (keeping the name's position) or appends a new name.
    // False, the object unchanged, for a new name when the object already
    // holds kMaxProperties: the callers that stand for a program's
    // assignment raise kTooManyMembers. One step on a shared object.
    bool setProp(std::string_view name, Value v);
    // False when absent; otherwise removes it, keeping the others' order.
    bool delProp(std::string_view name);
    // Removes every property at once.
    void clearProps();
    // Gives a new object, which has no properties yet, the class's
    // instanceProperties in their order (an array default as a new empty
    // array each), and makes the class its layout.
    void startClassProps(const ClassDef& cls);
    // Insertion order (the Keys order).
    const std::vector<Property>& props() const { return props_; }
    // The properties as they were at one instant (a copy).
    std::vector<Property> propsSnapshot() const;
    size_t propCount() const;

    std::string className;
    std::shared_ptr<const ClassDef> classDef;  // none for objects of no declared class
    std::unique_ptr<NativeState> native;
    // The built-in class the object was made from (the VM's record of it,
    // opaque here); none for program classes and plain objects.
    const void* nativeClass = nullptr;
    // The class whose instanceProperties the first properties are, name for
    // name in that order, or none: positions found in one object of a layout
    // hold in every other, so a property site that has met the layout reads
    // by position (VM::PropSite). Set when the object is made; removing a
    // property ends it for good. Read only while the object is unshared.
    const ClassDef* layout = nullptr;

private:
    friend class CycleCollector;
    // Small objects are scanned; past this size a hash index is kept.
    static constexpr size_t kIndexThreshold = 8;
    long find(std::string_view name) const;
    void rebuildIndex();
    bool setLocked(std::string_view name, Value& v);

    std::vector<Property> props_;
    // The properties' positions by a hash of their names; empty: none.
    support::PositionIndex index_;
};

// The class of the objects JSON text becomes and JsonObject():New() makes. A
// JSON literal in source makes an object of class "json", which answers the
// same methods. Both are JsonObjects: their type code is "J", not "O".
inline constexpr std::string_view kJsonObjectClass = "JsonObject";
inline constexpr std::string_view kJsonLiteralClass = "json";
inline bool isJsonObject(const ObjectData& object) {
    return object.className == kJsonObjectClass || object.className == kJsonLiteralClass;
}

// Box of one captured variable, shared by a block and the frame slot (or
// the enclosing block) it captured. Read and write `value` directly only
// while no other VM can reach the cell; Get and Set are one step each.
class CellData final : public Container {
public:
    CellData() : Container(Kind::Cell) {}
    explicit CellData(Value v) : Container(Kind::Cell), value(std::move(v)) {}
    Value get() const;
    void set(Value v);
    Value value;
};

class BlockData final : public Container {
public:
    BlockData(std::string funcName, uint32_t paramCount)
        : Container(Kind::Block), funcName(std::move(funcName)), paramCount(paramCount) {}

    std::string funcName;               // hidden compiled function holding the code
    uint32_t paramCount;                // length of the params list (names are never read)
    // The hidden function, resolved when the block was made (null: look it
    // up by name). Valid while the program that made the block lives: the
    // running program, or owner.
    const compiler::FunctionInfo* function = nullptr;
    std::vector<Ref<CellData>> upvalues;
    // The compiled code the block belongs to when that is not the running
    // program's (a block written in a macro); kept alive by the block.
    std::shared_ptr<const void> owner;
};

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
// Run-time class records (filled by the VM from the bytecode's classes)
// ---------------------------------------------------------------------------

struct ParamDef {
    std::string name;
    std::string type;  // never set
};

struct MethodDef {
    std::string name;
    std::string className;
    std::vector<ParamDef> params;
};

struct ClassDef {
    std::string name;
    std::string parent;                              // empty for none
    std::map<std::string, std::string> properties;   // name -> declared type text
    std::map<std::string, MethodDef> methods;
    // What a new object starts with: every property the class and its
    // ancestors declare, upper-cased, with the default of its declared type
    // (the nearest declaration wins; an array stands for a new empty array
    // per object). Filled when the program is linked.
    std::vector<std::pair<std::string, Value>> instanceProperties;
};

// ---------------------------------------------------------------------------
// Constructors (names of the model)
// ---------------------------------------------------------------------------

inline Value nil() { return Value(); }
inline Value newNumber(double x) { return Value::number(x); }
inline Value newBool(bool b) { return Value::logical(b); }
inline Value newDate(const Date& d) { return Value::date(d); }
// The empty string is one shared record: making it allocates nothing.
Value newString(std::string_view bytes);
// Adopts the list without copying it.
Value newArray(std::vector<Value> elements = {});
Value newObject(std::string className, std::shared_ptr<const ClassDef> classDef = nullptr);
// severity "ERROR", className "ErrorClass", empty stack, genCode 0.
Value newError(std::string description);
Value newCodeBlock(std::string funcName, uint32_t paramCount, std::vector<Ref<CellData>> upvalues = {});
Value newCell(Value initial = Value());
// The starting value of a property by its declared type, compared without
// regard to case: "" for character types, 0 for numeric ones, .F., the empty
// date, a new empty array; Nil for any other type and for none.
Value defaultValueForType(std::string_view type);

// ---------------------------------------------------------------------------
// Conversions (absent reads as Nil)
// ---------------------------------------------------------------------------

double toFloatSlow(const Value& v);
// Numeric view: number, 1/0 for logicals, a string's number text, else 0.
inline double toFloat(const Value& v) { return v.isNumber() ? v.asNumber() : toFloatSlow(v); }
std::string toString(const Value& v);
bool toBool(const Value& v);
std::string_view valType(const Value& v);

// Number text forms and rounding. Every one reads a number the same way: a
// whole number with all its digits, any other number as its decimal text of
// at most 15 significant digits (28.999999999999996 reads 29, 1.005 reads
// 1.005), so what prints, what ROUND answers and what a picture shows agree.
// Rounding works on those decimal digits, exact ties away from zero.
//
// The value model's text form: integral finite values as whole numbers,
// others in the "%g" layout; NaN, +Inf, -Inf.
std::string numberText(double x);
void appendNumberText(std::string& out, double x);
// Plain notation with exactly `decimals` digits after the point (no point
// for 0), rounded; never an exponent. A negative value that rounds to zero
// keeps its sign (-0.001 with 2 decimals is -0.00).
void appendFixedText(std::string& out, double x, size_t decimals);
// Plain notation with the digits the number reads as, never an exponent
// (1e-7 is 0.0000001, 0.1 + 0.2 is 0.3).
void appendPlainText(std::string& out, double x);
// The number rounded to `decimals` places (tens, hundreds... when negative),
// ties away from zero: ROUND. truncateNumber drops the digits instead:
// NOROUND. Both give x itself when nothing is cut.
double roundNumber(double x, int64_t decimals);
double truncateNumber(double x, int64_t decimals);
namespace detail {
// The same read from the number's written digits, as every number was
// before: roundNumber, truncateNumber and appendFixedText find most
// answers from the binary number itself and must agree with these for
// every value (the tests compare them).
double cutDigits(double x, int64_t decimals, bool halfAway);
void appendFixedDigits(std::string& out, double x, size_t decimals);
}  // namespace detail
// Number read from text: leading blanks skipped (a line break first gives 0),
// the longest numeric run read, the rest ignored; unreadable or out of range -> 0.
double parseNumberText(std::string_view text);

// ---------------------------------------------------------------------------
// Operators on built-in kinds. Operator overloading is the VM's business: it
// offers ADD/SUB/MUL/DIV/EQ to the left operand's class first when
// left.isObject(), and calls these only when no overload applies.
// ---------------------------------------------------------------------------

// Text join when either side is a string (the other side's text form),
// date + days, else the sum of the numeric views. The rvalue overload may
// append in place to a uniquely held left string.
Value add(const Value& left, const Value& right);
Value add(Value&& left, const Value& right);
// Difference of numeric views; date - days is a date, date - date is days.
Value sub(const Value& left, const Value& right);
Value mul(const Value& left, const Value& right);
// IEEE pow of the numeric views.
Value power(const Value& left, const Value& right);
// Minus the numeric view, never negative zero.
Value negate(const Value& v);
Value logicalNot(const Value& v);

enum class ArithFault : uint8_t { None, DivisionByZero, ModuloByZero };
// "division by zero" / "modulo by zero".
std::string_view faultMessage(ArithFault fault);
// The language error for a fault (newError with its message).
Value faultError(ArithFault fault);
// Quotient of the numeric views; a zero divisor (either sign) faults.
[[nodiscard]] ArithFault div(const Value& left, const Value& right, Value& out);
// Remainder of the truncated (saturated) int64 views; a zero divisor faults.
[[nodiscard]] ArithFault mod(const Value& left, const Value& right, Value& out);

// The byte order of two texts (below, at or above zero), as
// std::string_view::compare gives it. The same bytes (one text met twice,
// as a table's codes are) answer at once, and the first eight or four bytes
// are ordered as one big-endian word before the library is asked.
__attribute__((always_inline)) inline int textOrder(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    const char* x = a.data();
    const char* y = b.data();
    if (x != y) {
        if (n >= 8) {
            uint64_t u, v;
            std::memcpy(&u, x, 8);
            std::memcpy(&v, y, 8);
            if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v) ? -1 : 1;
        } else if (n >= 4) {
            uint32_t u, v;
            std::memcpy(&u, x, 4);
            std::memcpy(&v, y, 4);
            if (u != v) return __builtin_bswap32(u) < __builtin_bswap32(v) ? -1 : 1;
        }
        if (const int order = std::memcmp(x, y, n)) return order;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// -1, 0, 1: strings byte-wise, dates by instant, else numeric views (NaN: 0).
int relCmp(const Value& left, const Value& right);
inline bool equals(const Value& left, const Value& right) { return left.equals(right); }
inline bool logicAnd(const Value& l, const Value& r) { return l.isTruthy() && r.isTruthy(); }
inline bool logicOr(const Value& l, const Value& r) { return l.isTruthy() || r.isTruthy(); }
// Both strings and left occurs in right; any other pair is false.
bool dollar(const Value& left, const Value& right);
// Text form of left followed by text form of right.
Value concat(const Value& left, const Value& right);
// Appends right to left's string (in place when left holds the only reference
// and there is room); left must be a string.
Value concatInto(Value&& left, std::string_view right);
// NOTE: a text that add, concat or concatInto would make longer than
// kMaxStringBytes is not made: they answer an ErrorValue with
// stringLimitMessage() instead, which the caller raises. No other operand
// pair makes them answer an ErrorValue.

// ---------------------------------------------------------------------------
// Environment: a chain of name scopes (standalone utility; the VM keeps
// variables in frame slots and its own dynamic table instead).
// ---------------------------------------------------------------------------

class Environment {
public:
    Environment(std::shared_ptr<Environment> parent, std::string scope, bool isFunction)
        : parent_(std::move(parent)), scope_(std::move(scope)), isFunction_(isFunction) {}

    void define(std::string_view name, Value v);
    // Fails with "variable %s does not exist" (the name as passed).
    support::Result<Value> get(std::string_view name) const;
    // Rebinds where bound; a name bound nowhere lands in the outermost scope.
    void set(std::string_view name, Value v);
    bool has(std::string_view name) const;
    const std::shared_ptr<Environment>& parent() const { return parent_; }
    const std::string& scope() const { return scope_; }
    bool isFunction() const { return isFunction_; }

private:
    std::unordered_map<std::string, Value> variables_;  // ASCII-upper-cased names
    std::shared_ptr<Environment> parent_;
    std::string scope_;
    bool isFunction_;
};

// ---------------------------------------------------------------------------
// Inline definitions
// ---------------------------------------------------------------------------

inline Value::Value(Ref<StringData> s) noexcept : Value(Unset{}) { setHead(Kind::String); payload_.heap = s.leak(); }
inline Value::Value(Ref<ArrayData> a) noexcept : Value(Unset{}) { setHead(Kind::Array); payload_.heap = a.leak(); }
inline Value::Value(Ref<ObjectData> o) noexcept : Value(Unset{}) { setHead(Kind::Object); payload_.heap = o.leak(); }
inline Value::Value(Ref<BlockData> b) noexcept : Value(Unset{}) { setHead(Kind::Block); payload_.heap = b.leak(); }
inline Value::Value(Ref<ErrorData> e) noexcept : Value(Unset{}) { setHead(Kind::Error); payload_.heap = e.leak(); }
inline Value::Value(Ref<CellData> c) noexcept : Value(Unset{}) { setHead(Kind::Cell); payload_.heap = c.leak(); }

inline StringData& Value::asString() const { return *static_cast<StringData*>(payload_.heap); }
inline std::string_view Value::stringView() const { return asString().view(); }
inline ArrayData& Value::asArray() const { return *static_cast<ArrayData*>(payload_.heap); }
inline ObjectData& Value::asObject() const { return *static_cast<ObjectData*>(payload_.heap); }
inline BlockData& Value::asBlock() const { return *static_cast<BlockData*>(payload_.heap); }
inline ErrorData& Value::asError() const { return *static_cast<ErrorData*>(payload_.heap); }
inline CellData& Value::asCell() const { return *static_cast<CellData*>(payload_.heap); }

inline Ref<StringData> Value::stringRef() const { return Ref<StringData>::retain(&asString()); }
inline Ref<ArrayData> Value::arrayRef() const { return Ref<ArrayData>::retain(&asArray()); }
inline Ref<ObjectData> Value::objectRef() const { return Ref<ObjectData>::retain(&asObject()); }
inline Ref<BlockData> Value::blockRef() const { return Ref<BlockData>::retain(&asBlock()); }
inline Ref<ErrorData> Value::errorRef() const { return Ref<ErrorData>::retain(&asError()); }
inline Ref<CellData> Value::cellRef() const { return Ref<CellData>::retain(&asCell()); }

inline const Value& Value::deref() const { return kind_ == Kind::Cell ? asCell().value : *this; }

}  // namespace morlac::runtime
