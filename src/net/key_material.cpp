// Loading keys and certificates from PEM text, DER and files, and writing key and PEM files.
#include "net/key_material.h"

#include <algorithm>

#include "net/crypto_conventions.h"
#include "support/files.h"

namespace morlac::net {

using openssl::Certificate;
using openssl::Key;
using openssl::KeyKind;
using openssl::PemBlock;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool hasPemBegin(std::string_view text) { return text.find("-----BEGIN") != std::string_view::npos; }

namespace {

// A path the system calls can take: not empty and free of NUL bytes (which
// would silently cut it short and name another file).
std::optional<std::string> systemPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(path);
}

}  // namespace

std::optional<std::string> readFileBytes(std::string_view path) {
    auto name = systemPath(path);
    if (!name) return std::nullopt;
    auto bytes = support::readFile(*name, runtime::kMaxStringBytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

bool writeOwnerOnlyFile(std::string_view path, std::string_view bytes) {
    auto name = systemPath(path);
    return name && support::replaceFile(*name, bytes, 0600).ok();
}

std::optional<std::string> readKeyMaterial(std::string_view text) {
    if (hasPemBegin(text)) return std::string(text);
    return readFileBytes(text);
}

// ---------------------------------------------------------------------------
// RSA keys
// ---------------------------------------------------------------------------

namespace {

bool hasLegacyEncryption(const PemBlock& block) {
    return block.headers.starts_with("DEK-Info:") || block.headers.find("\nDEK-Info:") != std::string::npos;
}

// The DER element at `at` when its tag is `tag` and its length fits in der:
// where its contents start and end.
bool derElement(std::string_view der, size_t at, uint8_t tag, size_t& contents, size_t& end) {
    if (at + 2 > der.size() || static_cast<uint8_t>(der[at]) != tag) return false;
    const auto first = static_cast<uint8_t>(der[at + 1]);
    size_t length = first;
    contents = at + 2;
    if (first >= 0x80) {
        const size_t bytes = first & 0x7F;
        if (bytes == 0 || bytes > 4 || contents + bytes > der.size()) return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<uint8_t>(der[contents + i]);
        contents += bytes;
    }
    if (length > der.size() - contents) return false;
    end = contents + length;
    return true;
}

// Whether der is shaped as a PrivateKeyInfo: a SEQUENCE that opens with an
// INTEGER (the version) and a SEQUENCE (the algorithm). The PKCS#8 reader
// also takes a key in its algorithm's own structure, such as an EC key's
// SEC 1 form ("EC PRIVATE KEY"), which is no PKCS#8 key.
bool isPrivateKeyInfo(std::string_view der) {
    constexpr uint8_t kSequence = 0x30, kInteger = 0x02;
    size_t contents = 0, end = 0, versionEnd = 0, unused = 0;
    return derElement(der, 0, kSequence, contents, end) && derElement(der, contents, kInteger, unused, versionEnd) &&
           derElement(der, versionEnd, kSequence, unused, unused);
}

}  // namespace

support::Result<Key> parseRsaPrivateKey(std::string_view material, std::string_view passPhrase) {
    std::vector<PemBlock> blocks = openssl::readPemBlocks(material, 1);
    if (blocks.empty()) return support::Error("PEM inválido");
    const PemBlock& block = blocks.front();
    const std::string der = hasLegacyEncryption(block) ? MORLAC_TRY(openssl::decryptLegacyPem(block, passPhrase)) : block.der;
    if (Key key = openssl::readPkcs1PrivateKey(der)) return key;
    Key key = isPrivateKeyInfo(der) ? openssl::readPkcs8PrivateKey(der) : nullptr;
    if (!key) return support::Error("chave privada não suportada");
    if (openssl::keyKind(key) != KeyKind::Rsa) return support::Error("não é chave RSA");
    return key;
}

support::Result<Key> parseRsaPublicKey(std::string_view material) {
    std::vector<PemBlock> blocks = openssl::readPemBlocks(material, 1);
    if (blocks.empty()) return support::Error("PEM inválido");
    const std::string& der = blocks.front().der;
    if (Key key = openssl::readSpkiPublicKey(der)) {
        if (openssl::keyKind(key) != KeyKind::Rsa) return support::Error("não é chave pública RSA");
        return key;
    }
    if (Key key = openssl::readPkcs1PublicKey(der)) return key;
    if (auto certificate = openssl::readCertificate(der); certificate.ok()) {
        Key key = openssl::certificatePublicKey(*certificate);
        if (openssl::keyKind(key) == KeyKind::Rsa) return key;
    }
    return support::Error("chave pública não suportada");
}

Key parseAnyPrivateKey(std::string_view der) {
    if (Key key = openssl::readPkcs8PrivateKey(der)) return key;
    if (Key key = openssl::readPkcs1PrivateKey(der)) return key;
    return openssl::readSec1PrivateKey(der);
}

// ---------------------------------------------------------------------------
// Bundles
// ---------------------------------------------------------------------------

namespace {

bool isCertificateLabel(std::string_view label) { return label == "CERTIFICATE" || label == "X509 CERTIFICATE"; }

bool isPrivateKeyLabel(std::string_view label) {
    return label == "PRIVATE KEY" || label == "ENCRYPTED PRIVATE KEY" || label == "RSA PRIVATE KEY" ||
           label == "EC PRIVATE KEY";
}

Certificate certificateOrNull(std::string_view der) {
    auto certificate = openssl::readCertificate(der);
    return certificate.ok() ? std::move(certificate).value() : nullptr;
}

// What one PEM block adds to a bundle: a certificate, a key, or nothing.
void addPemBlock(Bundle& bundle, const PemBlock& block, std::string_view password) {
    std::string der = block.der;
    if (hasLegacyEncryption(block)) {
        auto decrypted = openssl::decryptLegacyPem(block, password);
        if (!decrypted.ok()) return;
        der = std::move(decrypted).value();
    }
    if (isCertificateLabel(block.label)) {
        if (Certificate certificate = certificateOrNull(der)) bundle.certificates.push_back(std::move(certificate));
    } else if (isPrivateKeyLabel(block.label) && !bundle.key) {
        bundle.key = parseAnyPrivateKey(der);
    }
}

}  // namespace

Bundle parsePemOrDer(std::string_view bytes, std::string_view password) {
    Bundle bundle;
    if (hasPemBegin(bytes)) {
        for (const PemBlock& block : openssl::readPemBlocks(bytes)) addPemBlock(bundle, block, password);
        return bundle;
    }
    if ((bundle.key = parseAnyPrivateKey(bytes))) return bundle;
    if (Certificate certificate = certificateOrNull(bytes)) {
        bundle.certificates.push_back(std::move(certificate));
        return bundle;
    }
    // The PFX built-ins are named after PKCS#12 files: one opens with the
    // password, its key's certificate first, then the chain it carries.
    if (auto p12 = openssl::readPkcs12(bytes, password)) {
        bundle.certificates = std::move(p12->certificates);
        bundle.key = std::move(p12->key);
    }
    return bundle;
}

std::vector<Certificate> parseCertificatesFromPem(std::string_view bytes) {
    std::vector<Certificate> certificates;
    for (const PemBlock& block : openssl::readPemBlocks(bytes)) {
        if (!isCertificateLabel(block.label)) continue;
        if (Certificate certificate = certificateOrNull(block.der)) certificates.push_back(std::move(certificate));
    }
    return certificates;
}

std::optional<std::string> marshalPrivateKeyPem(const Key& key) {
    switch (openssl::keyKind(key)) {
        case KeyKind::Rsa:
            if (auto der = openssl::writePkcs1PrivateKey(key)) return openssl::writePemBlock({"RSA PRIVATE KEY", {}, *der});
            return std::nullopt;
        case KeyKind::Ec:
            if (auto der = openssl::writeSec1PrivateKey(key)) return openssl::writePemBlock({"EC PRIVATE KEY", {}, *der});
            return std::nullopt;
        case KeyKind::Other:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string encodeCertificatesPem(const std::vector<Certificate>& certificates) {
    std::string text;
    for (const Certificate& certificate : certificates)
        text += openssl::writePemBlock({"CERTIFICATE", {}, openssl::certificateDer(certificate)});
    return text;
}

// ---------------------------------------------------------------------------
// Distinguished names
// ---------------------------------------------------------------------------

namespace {

struct NamedType {
    std::string_view oid;
    std::string_view name;
};

// In the order the text lists them.
constexpr NamedType kNamedTypes[] = {
    {"2.5.4.5", "SERIALNUMBER"}, {"2.5.4.3", "CN"}, {"2.5.4.11", "OU"}, {"2.5.4.10", "O"}, {"2.5.4.17", "POSTALCODE"},
    {"2.5.4.9", "STREET"},       {"2.5.4.7", "L"},  {"2.5.4.8", "ST"},  {"2.5.4.6", "C"},
};

bool isNamedType(std::string_view oid) {
    return std::any_of(std::begin(kNamedTypes), std::end(kNamedTypes),
                       [&](const NamedType& t) { return t.oid == oid; });
}

// A value with a backslash before each of , + " \ < > ; anywhere, before a
// leading #, and before a blank at either end.
void appendEscaped(std::string& out, std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        bool escape = std::string_view(",+\"\\<>;").find(c) != std::string_view::npos;
        if (c == ' ') escape = i == 0 || i + 1 == value.size();
        if (c == '#') escape = i == 0;
        if (escape) out += '\\';
        out += c;
    }
}

}  // namespace

std::string distinguishedName(const std::vector<openssl::NameAttribute>& attributes) {
    std::string text;
    auto startRelativeName = [&] {
        if (!text.empty()) text += ',';
    };
    for (const NamedType& type : kNamedTypes) {
        bool first = true;
        for (const openssl::NameAttribute& attribute : attributes) {
            // A named type whose value is no character string has no text.
            if (attribute.oid != type.oid || !attribute.isText) continue;
            if (first) startRelativeName();
            if (!first) text += '+';
            first = false;
            text += type.name;
            text += '=';
            appendEscaped(text, attribute.text);
        }
    }
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (isNamedType(it->oid)) continue;
        startRelativeName();
        text += it->oid;
        if (it->der.empty()) {
            text += '=';
            appendEscaped(text, it->text);
        } else {
            text += "=#";
            text += hexEncode(it->der, false);
        }
    }
    return text;
}

}  // namespace morlac::net
