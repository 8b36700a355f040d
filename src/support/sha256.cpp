// SHA-256 through Nettle (see sha256.h).
#include "support/sha256.h"

#include <nettle/sha2.h>

namespace morlac::support {

// Nettle hashes the whole input in a single update, and the hexadecimal form spells out that same
// digest.
std::array<uint8_t, 32> sha256(std::string_view bytes) {
    static_assert(SHA256_DIGEST_SIZE == 32);
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::array<uint8_t, 32> digest;
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest.data());
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t byte : sha256(bytes)) {
        // High half first: 0xa5 becomes "a5", and 32 bytes fill the 64 characters reserved.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
    }
    return out;
}

}  // namespace morlac::support
