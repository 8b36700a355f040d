// The argument and result conventions the cryptography and certificate built-ins share.
#pragma once

// None of these built-ins ends the run or raises a language error: every
// failure is an in-band answer (the empty text, 0, false, Nil or a status
// number, as each built-in states).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/families.h"
#include "net/openssl.h"

namespace morlac::net {

// Optional text argument: `def` when the call passed i arguments or fewer
// or when argument i is Nil; otherwise its text.
std::string cryptoArgString(Args args, size_t i, std::string_view def = "");

// Numeric selector (algorithm ids, modes, decodings): the number truncated
// toward zero; absent or Nil reads as 0.
inline int64_t selectorArg(Args args, size_t i) { return wholeArg(args, i); }

// The digest an algorithm id names, as EVPDIGEST and HMAC number them: 1
// MD5, 3 SHA-1, 4 SHA-224, 5 SHA-256, 6 SHA-384, 7 SHA-512 (2 and every
// other id name none).
std::optional<openssl::Hash> evpDigestHash(int64_t id);

// Input decoding selector: 2 standard Base64 (line breaks ignored), 3
// hexadecimal, anything else the text's own bytes. nullopt when the text
// does not decode.
std::optional<std::string> decodeCryptoInput(std::string_view text, int64_t selector);

// Result form selector of a digest: 1 the raw bytes, anything else lower-case
// hexadecimal.
runtime::Value digestResult(std::string_view digest, int64_t form);

// Hexadecimal, two digits per byte, high nibble first; `separator` between
// pairs when not empty.
std::string hexEncode(std::string_view bytes, bool upper, std::string_view separator = {});
// Either letter case; nullopt for an odd length or a non-hexadecimal byte.
std::optional<std::string> hexDecode(std::string_view text);

// Standard Base64 with "=" padding; the decoder drops CR and LF first.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

// Whether a result of this many bytes may become a string value.
inline bool fitsString(size_t size) { return size <= runtime::kMaxStringBytes; }

}  // namespace morlac::net
