// SHA-256 of a byte string (Nettle; kept off OpenSSL so that start-up does not
// pay for its provider tables).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::support {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// The digest in lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

}  // namespace morlac::support
