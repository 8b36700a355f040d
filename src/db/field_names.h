// Whether two names of fields or aliases are the same text, the comparison a loop's reads of fields make over and over.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace morlac::db {

// Whether two texts of n bytes (n at least the size of a Word) have the same
// first Word and the same last Word: for n up to twice that size, the same text.
template <typename Word>
inline bool sameEnds(const char* a, const char* b, size_t n) {
    Word a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return a0 == b0 && a1 == b1;
}

// Whether two names (of fields, of aliases) are the same text.
// OPTIMIZATION: names of 4 to 16 bytes (field names nearly always) are
// compared as two overlapping words, shorter ones (aliases such as SA1) by
// their first, middle and last bytes (all of them), without a call or a
// loop.
[[gnu::always_inline]] inline bool sameFieldName(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) return sameEnds<uint64_t>(a.data(), b.data(), n);
    if (n >= 4 && n < 8) return sameEnds<uint32_t>(a.data(), b.data(), n);
    if (n < 4) {
        if (n == 0) return true;
        return ((a[0] ^ b[0]) | (a[n / 2] ^ b[n / 2]) | (a[n - 1] ^ b[n - 1])) == 0;
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace morlac::db
