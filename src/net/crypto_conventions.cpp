// The argument readers, input decodings and result forms the cryptography built-ins share.
#include "net/crypto_conventions.h"

namespace morlac::net {

using runtime::Value;

std::string cryptoArgString(Args args, size_t i, std::string_view def) {
    // The size test comes first so that args[i] is not read past the end.
    if (i >= args.size() || args[i].isNil()) return std::string(def);
    return args[i].string();
}

std::optional<openssl::Hash> evpDigestHash(int64_t id) {
    using openssl::Hash;
    // HMAC dereferences this result without a test after admitting ids 1, 3, 5 and 7 itself, so
    // those four must keep an entry.
    switch (id) {
        case 1: return Hash::Md5;
        case 3: return Hash::Sha1;
        case 4: return Hash::Sha224;
        case 5: return Hash::Sha256;
        case 6: return Hash::Sha384;
        case 7: return Hash::Sha512;
        default: return std::nullopt;
    }
}

std::optional<std::string> decodeCryptoInput(std::string_view text, int64_t selector) {
    // An unknown selector is no failure: nullopt can come only from the two decoders, and an
    // absent selector, read as 0, gives the bytes unchanged.
    switch (selector) {
        case 2: return base64Decode(text);
        case 3: return hexDecode(text);
        default: return std::string(text);
    }
}

Value digestResult(std::string_view digest, int64_t form) {
    // An absent form reads as 0 and so gives hexadecimal: a 32-byte digest becomes 64 characters,
    // or stays 32 bytes with form 1.
    return runtime::newString(form == 1 ? std::string(digest) : hexEncode(digest, false));
}

std::string hexEncode(std::string_view bytes, bool upper, std::string_view separator) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        // Where char is signed, a byte such as 0xE9 would be negative and index before the table;
        // as uint8_t it gives digits 14 and 9, "e9".
        const auto byte = static_cast<uint8_t>(bytes[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> hexDecode(std::string_view text) {
    // The even length is what makes text[i + 1] valid in the loop; empty text passes and decodes
    // to an empty string.
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        // Tested before the digits are joined, since -1 would spoil the byte; "4A" gives 4 << 4 |
        // 10 = 74.
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

std::string base64Encode(std::string_view bytes) { return openssl::base64Encode(bytes); }

std::optional<std::string> base64Decode(std::string_view text) {
    // Text without line breaks is decoded without a copy. Only CR and LF are removed, so spaces
    // and tabs reach the decoder.
    if (text.find_first_of("\r\n") == std::string_view::npos) return openssl::base64Decode(text);
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') joined += c;
    return openssl::base64Decode(joined);
}

}  // namespace morlac::net
