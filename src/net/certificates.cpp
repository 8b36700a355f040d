// Certificate, PEM and PFX built-ins: PEMINFO, PFXINFO, PFXCERT2PEM, PFXCA2PEM, PFXKEY2PEM, PFX2PEM, PK8KEY2PEM and PK7KEY2PEM.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/crypto_conventions.h"
#include "net/families.h"
#include "net/key_material.h"
#include "support/unicode.h"

namespace morlac::net {

using openssl::Certificate;
using openssl::Hash;
using runtime::Value;

namespace {

// The fingerprint digest of a selector: 0 (and absent) SHA-1, 3 to 7 as
// EVPDIGEST numbers them; none for any other (1 and 2 included).
std::optional<Hash> fingerprintHash(int64_t selector) {
    if (selector == 0) return Hash::Sha1;
    return selector == 1 ? std::nullopt : evpDigestHash(selector);
}

// certInfoArray: version as encoded, subject, issuer, and the validity
// bounds in UTC. PEMINFO adds three more elements to it.
std::vector<Value> certInfoArray(const openssl::CertificateFacts& facts) {
    return {Value::number(static_cast<double>(facts.version)), runtime::newString(distinguishedName(facts.subject)),
            runtime::newString(distinguishedName(facts.issuer)), runtime::newString(facts.notBefore),
            runtime::newString(facts.notAfter)};
}

// PEMINFO(PEM text or path, -, fingerprint selector): one eight-element
// array per certificate (the five of certInfoArray, the serial number in
// decimal, the fingerprint in Base64 and in hexadecimal). Nil when the
// material cannot be read or, with a certificate to describe, the selector
// names no digest.
Answer pemInfo(VM&, Args args) {
    TextArg text(args, 0, "");
    auto material = readKeyMaterial(text.view());
    if (!material) return Value();
    const std::vector<Certificate> certificates = parseCertificatesFromPem(*material);
    auto hash = fingerprintHash(selectorArg(args, 2));
    if (!certificates.empty() && !hash) return Value();
    std::vector<Value> out;
    for (const Certificate& certificate : certificates) {
        auto facts = openssl::certificateFacts(certificate);
        auto fingerprint = openssl::digest(*hash, openssl::certificateDer(certificate));
        if (!facts || !fingerprint) return Value();
        std::vector<Value> info = certInfoArray(*facts);
        info.push_back(runtime::newString(facts->serial));
        info.push_back(runtime::newString(base64Encode(*fingerprint)));
        info.push_back(runtime::newString(hexEncode(*fingerprint, false)));
        out.push_back(runtime::newArray(std::move(info)));
    }
    return runtime::newArray(std::move(out));
}

// loadPfxMaterial: the bundle of the file, opened with the password;
// nullopt when the file cannot be read or yields neither certificate nor key.
std::optional<Bundle> loadPfxMaterial(Args args, size_t passwordIndex) {
    TextArg path(args, 0, "");
    auto bytes = readFileBytes(path.view());
    if (!bytes) return std::nullopt;
    TextArg password(args, passwordIndex, "");
    Bundle bundle = parsePemOrDer(*bytes, password.view());
    if (bundle.empty()) return std::nullopt;
    return bundle;
}

// PFXINFO(path, password): five-element arrays, one per certificate; {Nil}
// for a bundle holding only a key; Nil on failure.
Answer pfxInfo(VM&, Args args) {
    auto bundle = loadPfxMaterial(args, 1);
    if (!bundle) return Value();
    if (bundle->certificates.empty()) return runtime::newArray({Value()});
    std::vector<Value> out;
    for (const Certificate& certificate : bundle->certificates) {
        auto facts = openssl::certificateFacts(certificate);
        if (!facts) return Value();
        out.push_back(runtime::newArray(certInfoArray(*facts)));
    }
    return runtime::newArray(std::move(out));
}

// The PEM text a writer makes of a bundle; nullopt when it has nothing to
// write.
using BundleText = std::optional<std::string> (*)(const Bundle& bundle);

// PFXCERT2PEM, PFXCA2PEM, PFXKEY2PEM, PFX2PEM (path, output, -, password):
// true once the output file is written.
template <BundleText Text>
Answer writeBundlePart(VM&, Args args) {
    auto bundle = loadPfxMaterial(args, 3);
    if (!bundle) return Value::logical(false);
    auto text = Text(*bundle);
    if (!text) return Value::logical(false);
    TextArg output(args, 1, "");
    return Value::logical(writeOwnerOnlyFile(output.view(), *text));
}

std::optional<std::string> firstCertificate(const Bundle& bundle) {
    if (bundle.certificates.empty()) return std::nullopt;
    return encodeCertificatesPem({bundle.certificates.front()});
}

std::optional<std::string> chainCertificates(const Bundle& bundle) {
    if (bundle.certificates.size() < 2) return std::nullopt;
    return encodeCertificatesPem({bundle.certificates.begin() + 1, bundle.certificates.end()});
}

std::optional<std::string> privateKey(const Bundle& bundle) {
    if (!bundle.key) return std::nullopt;
    return marshalPrivateKeyPem(bundle.key);
}

// The certificates first, the key last; a key that has no PEM form spoils
// the whole.
std::optional<std::string> wholeBundle(const Bundle& bundle) {
    std::string text = encodeCertificatesPem(bundle.certificates);
    if (bundle.key) {
        auto key = marshalPrivateKeyPem(bundle.key);
        if (!key) return std::nullopt;
        text += *key;
    }
    return text;
}

// PK8KEY2PEM(key file, output, -, password): an unprotected key (the first
// PEM block's contents whatever its label, or DER) rewritten as an
// unencrypted PKCS#8 "PRIVATE KEY" file. Any password (an explicit Nil
// reads as "Nil") refuses at once: protected keys are not converted.
Answer pk8KeyToPem(VM&, Args args) {
    const Value no = Value::logical(false);
    if (args.size() > 3 && !TextArg(args, 3).empty()) return no;
    TextArg path(args, 0, "");
    auto bytes = readFileBytes(path.view());
    if (!bytes) return no;
    std::string der;
    if (hasPemBegin(*bytes)) {
        auto blocks = openssl::readPemBlocks(*bytes, 1);
        if (blocks.empty()) return no;
        der = std::move(blocks.front().der);
    } else {
        der = std::move(*bytes);
    }
    auto pkcs8 = openssl::writePkcs8PrivateKey(parseAnyPrivateKey(der));
    if (!pkcs8) return no;
    TextArg output(args, 1, "");
    return Value::logical(writeOwnerOnlyFile(output.view(), openssl::writePemBlock({"PRIVATE KEY", {}, *pkcs8})));
}

// PK7KEY2PEM(file, output): DER data (a SEQUENCE) as one "PKCS7" block, or
// every PEM block labelled PKCS7 in any letter case written again as it was.
Answer pk7KeyToPem(VM&, Args args) {
    const Value no = Value::logical(false);
    TextArg path(args, 0, "");
    auto bytes = readFileBytes(path.view());
    if (!bytes) return no;
    std::string text;
    if (!hasPemBegin(*bytes)) {
        if (bytes->empty() || static_cast<uint8_t>(bytes->front()) != 0x30) return no;
        text = openssl::writePemBlock({"PKCS7", {}, *bytes});
    } else {
        for (const openssl::PemBlock& block : openssl::readPemBlocks(*bytes))
            if (support::equalsAsciiFold(block.label, "PKCS7")) text += openssl::writePemBlock(block);
        if (text.empty()) return no;
    }
    TextArg output(args, 1, "");
    return Value::logical(writeOwnerOnlyFile(output.view(), text));
}

}  // namespace

constexpr NativeEntry kCertificateEntries[] = {
    {"PEMINFO", pemInfo},
    {"PFXINFO", pfxInfo},
    {"PFXCERT2PEM", writeBundlePart<firstCertificate>},
    {"PFXCA2PEM", writeBundlePart<chainCertificates>},
    {"PFXKEY2PEM", writeBundlePart<privateKey>},
    {"PFX2PEM", writeBundlePart<wholeBundle>},
    {"PK8KEY2PEM", pk8KeyToPem},
    {"PK7KEY2PEM", pk7KeyToPem},
};

constinit const NativeFamily kCertificateFamily{"net/certificates.cpp", kCertificateEntries};

}  // namespace morlac::net
