// Maps keyed by name text that a string_view can look up without making a
// std::string first, and the hash they file names by.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morlac::support {

// A hash of a byte run taken a word at a time: names and keys are short,
// and a byte-at-a-time hash spends most of a look-up on them. seed tells
// runs of different kinds apart (see lib/hash_maps.cpp). This one is inline
// wherever it is named, for a look-up whose other steps are a few
// instructions; hashBytes leaves the choice to the compiler.
__attribute__((always_inline)) inline size_t hashBytesInline(std::string_view bytes, uint64_t seed = 0) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    uint64_t h = (seed ^ uint64_t(n)) * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    for (; n > 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        mix(word);
    }
    // The last one to eight bytes: two overlapping halves, or the first,
    // middle and last byte (with the length in the seed, each tells the
    // bytes apart).
    uint64_t tail = 0;
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        tail = uint64_t(first) << 32 | last;
    } else if (n > 0) {
        tail = uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint8_t(p[n - 1]);
    }
    mix(tail);
    h *= 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 29));
}
inline size_t hashBytes(std::string_view bytes, uint64_t seed = 0) { return hashBytesInline(bytes, seed); }

// Whether two byte runs are equal. Names, keys and short texts, the usual
// case, are compared a word or two at a time in place, where a call to
// memcmp would cost more than the comparison.
__attribute__((always_inline)) inline bool sameBytes(std::string_view a, std::string_view b) {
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

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return hashBytes(s); }
};

template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

}  // namespace morlac::support
