// Strings: the immutable byte-string record behind a string Value, the
// length limit every text the language builds keeps to, and the string
// accessors of Value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace morlac::runtime {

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
    [[gnu::noinline]] static Ref<StringData> allocateFromHeap(size_t size, size_t capacity);

    size_t size_;
    size_t capacity_;
};

// The empty string is one shared record: making it allocates nothing.
Value newString(std::string_view bytes);

// ---------------------------------------------------------------------------
// Inline definitions
// ---------------------------------------------------------------------------

inline Value::Value(Ref<StringData> s) noexcept : Value(Unset{}) { setHead(Kind::String); payload_.heap = s.leak(); }
inline StringData& Value::asString() const { return *static_cast<StringData*>(payload_.heap); }
inline std::string_view Value::stringView() const { return asString().view(); }
inline Ref<StringData> Value::stringRef() const { return Ref<StringData>::retain(&asString()); }

}  // namespace morlac::runtime
