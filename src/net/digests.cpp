// Digest, HMAC and CRC-16 built-ins: MD5, MD5FILE, SHA1 to SHA512, EVPDIGEST, HMAC and CRCCALC.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "net/crypto_conventions.h"
#include "net/families.h"

namespace morlac::net {

using openssl::Hash;
using runtime::Value;

namespace {

// MD5(text, form), SHA1(...), ...: the digest of the text's bytes (an absent
// text is empty, an explicit Nil the three letters "Nil").
template <Hash H>
Answer digestOfText(VM&, Args args) {
    TextArg text(args, 0, "");
    auto digest = openssl::digest(H, text.view());
    return digest ? digestResult(*digest, selectorArg(args, 1)) : runtime::newString("");
}

// MD5FILE(path, form): the file is fed to the digest in pieces, so its size
// is not bounded by memory; the empty text when it cannot be read.
Answer md5File(VM&, Args args) {
    TextArg path(args, 0, "");
    const Value empty = runtime::newString("");
    if (path.empty() || path.view().find('\0') != std::string_view::npos) return empty;
    std::FILE* file = std::fopen(std::string(path.view()).c_str(), "rb");
    if (!file) return empty;
    openssl::DigestStream stream(Hash::Md5);
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        ok = stream.update(std::string_view(buffer, got));
        if (got < sizeof buffer) break;
    }
    ok = ok && !std::ferror(file);
    std::fclose(file);
    auto digest = ok ? stream.finish() : std::nullopt;
    return digest ? digestResult(*digest, selectorArg(args, 1)) : empty;
}

// EVPDIGEST(text, id): the raw digest bytes, never hexadecimal.
Answer evpDigest(VM&, Args args) {
    TextArg text(args, 0, "");
    auto hash = evpDigestHash(selectorArg(args, 1));
    auto digest = hash ? openssl::digest(*hash, text.view()) : std::nullopt;
    return runtime::newString(digest ? *digest : "");
}

// HMAC(message, key, id, form, message decoding, key decoding). Only the ids
// 1, 3, 5 and 7 (MD5, SHA-1, SHA-256, SHA-512) are HMACs.
Answer hmac(VM&, Args args) {
    const int64_t id = selectorArg(args, 2);
    const Value empty = runtime::newString("");
    if (id != 1 && id != 3 && id != 5 && id != 7) return empty;
    TextArg messageText(args, 0, "");
    TextArg keyText(args, 1, "");
    auto message = decodeCryptoInput(messageText.view(), selectorArg(args, 4));
    if (!message) return empty;
    auto key = decodeCryptoInput(keyText.view(), selectorArg(args, 5));
    if (!key) return empty;
    auto mac = openssl::hmac(*evpDigestHash(id), *key, *message);
    return mac ? digestResult(*mac, selectorArg(args, 3)) : empty;
}

// ---------------------------------------------------------------------------
// CRC-16
// ---------------------------------------------------------------------------

struct Crc16Parameters {
    uint16_t polynomial;
    uint16_t initial;
    bool reflected;  // input and output alike
    uint16_t finalXor;
};

// The catalogue entry of a CRCCALC id, 2 to 9.
std::optional<Crc16Parameters> crc16ForAlgorithm(int64_t id) {
    switch (id) {
        case 2:  // CRC-16/UMTS (BUYPASS)
        case 4: return Crc16Parameters{0x8005, 0x0000, false, 0x0000};
        case 3: return Crc16Parameters{0x8005, 0xFFFF, true, 0x0000};   // CRC-16/MODBUS
        case 5: return Crc16Parameters{0x1021, 0x0000, false, 0x0000};  // CRC-16/XMODEM
        case 6: return Crc16Parameters{0x1021, 0xFFFF, false, 0x0000};  // CRC-16/IBM-3740
        case 7: return Crc16Parameters{0x1021, 0x1D0F, false, 0x0000};  // CRC-16/SPI-FUJITSU
        case 8: return Crc16Parameters{0x1021, 0x0000, true, 0x0000};   // CRC-16/KERMIT
        case 9: return Crc16Parameters{0x3D65, 0x0000, true, 0xFFFF};   // CRC-16/DNP
        default: return std::nullopt;
    }
}

uint16_t mirror16(uint16_t value) {
    uint16_t out = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (value & (1u << bit)) out |= static_cast<uint16_t>(1u << (15 - bit));
    return out;
}

// One bit at a time, no table: the reflected form shifts right through the
// mirrored polynomial, the plain form shifts left.
uint16_t crc16Generic(const Crc16Parameters& p, std::string_view bytes) {
    uint16_t crc = p.initial;
    if (p.reflected) {
        const uint16_t polynomial = mirror16(p.polynomial);
        for (char c : bytes) {
            crc ^= static_cast<uint8_t>(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ polynomial) : static_cast<uint16_t>(crc >> 1);
        }
    } else {
        for (char c : bytes) {
            crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ p.polynomial) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc ^ p.finalXor;
}

// CRCCALC(id, text): the CRC-16 as a number; 0 for an unknown id.
Answer crcCalc(VM&, Args args) {
    auto parameters = crc16ForAlgorithm(selectorArg(args, 0));
    if (!parameters) return Value::number(0);
    TextArg text(args, 1, "");
    return Value::number(crc16Generic(*parameters, text.view()));
}

}  // namespace

constexpr NativeEntry kDigestEntries[] = {
    {"MD5", digestOfText<Hash::Md5>},
    {"MD5FILE", md5File},
    {"SHA1", digestOfText<Hash::Sha1>},
    {"SHA256", digestOfText<Hash::Sha256>},
    {"SHA384", digestOfText<Hash::Sha384>},
    {"SHA512", digestOfText<Hash::Sha512>},
    {"EVPDIGEST", evpDigest},
    {"HMAC", hmac},
    {"CRCCALC", crcCalc},
};

constinit const NativeFamily kDigestFamily{"net/digests.cpp", kDigestEntries};

}  // namespace morlac::net
