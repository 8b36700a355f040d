// RSA built-ins: DECRYPTRSA, RSAEXPONENT, RSAMODULUS, PRIVSIGNRSA, PRIVVERYRSA, WRITERSAPK and SMIMESIGN, and the fixed answers of the hardware-security-module family and HTTPSSLCLIENT.
#include <optional>
#include <string>
#include <string_view>

#include "net/crypto_conventions.h"
#include "net/families.h"
#include "net/key_material.h"

namespace morlac::net {

using openssl::Hash;
using openssl::Key;
using runtime::Value;

namespace {

// Key material of argument i loaded and read as an RSA private key with the
// pass phrase; null on any failure.
Key privateKeyArg(Args args, size_t i, std::string_view passPhrase) {
    TextArg text(args, i, "");
    auto material = readKeyMaterial(text.view());
    if (!material) return nullptr;
    auto key = parseRsaPrivateKey(*material, passPhrase);
    return key.ok() ? std::move(key).value() : nullptr;
}

// DECRYPTRSA(private key, cipher text): PKCS#1 v1.5 first, then OAEP with
// SHA-256; Nil when neither opens it. No pass phrase is taken, so an
// encrypted key cannot be used.
Answer decryptRsa(VM&, Args args) {
    Key key = privateKeyArg(args, 0, "");
    if (!key) return Value();
    TextArg cipherText(args, 1, "");
    auto plain = openssl::rsaDecryptPkcs1(key, cipherText.view());
    if (!plain) plain = openssl::rsaDecryptOaepSha256(key, cipherText.view());
    return plain ? runtime::newString(*plain) : Value();
}

// rsaPublicKeyFromArgs: with the public flag, a public key (or certificate)
// first and a private key as the fallback; without it, a private key only.
Key rsaPublicKeyFromArgs(Args args) {
    TextArg text(args, 0, "");
    auto material = readKeyMaterial(text.view());
    if (!material) return nullptr;
    if (boolArg(args, 1)) {
        if (auto key = parseRsaPublicKey(*material); key.ok()) return std::move(key).value();
    }
    TextArg passPhrase(args, 2, "");
    auto key = parseRsaPrivateKey(*material, passPhrase.view());
    return key.ok() ? std::move(key).value() : nullptr;
}

// RSAEXPONENT(key, public flag, pass phrase) and RSAMODULUS(...): E or N as
// big-endian bytes without leading zeros; Nil on failure.
Answer rsaExponent(VM&, Args args) {
    auto bytes = openssl::rsaPublicExponent(rsaPublicKeyFromArgs(args));
    return bytes ? runtime::newString(*bytes) : Value();
}

Answer rsaModulus(VM&, Args args) {
    auto bytes = openssl::rsaModulus(rsaPublicKeyFromArgs(args));
    return bytes ? runtime::newString(*bytes) : Value();
}

// The hash ids of the signature built-ins: 1 MD5, 2 and 4 SHA-1, 5 and 6
// SHA-256.
std::optional<Hash> signatureHash(int64_t id) {
    switch (id) {
        case 1: return Hash::Md5;
        case 2:
        case 4: return Hash::Sha1;
        case 5:
        case 6: return Hash::Sha256;
        default: return std::nullopt;
    }
}

// privSignDigest: content that is hexadecimal of exactly the digest's
// length is an already computed digest; anything else is hashed.
std::optional<std::string> privSignDigest(Hash hash, std::string_view content) {
    if (content.size() == 2 * openssl::hashSize(hash)) {
        if (auto decoded = hexDecode(content)) return decoded;
    }
    return openssl::digest(hash, content);
}

enum class SignatureMode { Pkcs1, Raw, Unknown };

// 0 (and absent), 1 and 2: PKCS#1 v1.5; 3: raw RSA on the digest.
SignatureMode signatureMode(Args args, size_t i) {
    const int64_t mode = selectorArg(args, i);
    if (mode >= 0 && mode <= 2) return SignatureMode::Pkcs1;
    return mode == 3 ? SignatureMode::Raw : SignatureMode::Unknown;
}

// PRIVSIGNRSA(private key, content, hash id, pass phrase, -, mode): the
// signature's raw bytes; Nil when the key, the hash or the signing fails,
// the empty text for an unknown mode.
Answer privSignRsa(VM&, Args args) {
    TextArg passPhrase(args, 3, "");
    Key key = privateKeyArg(args, 0, passPhrase.view());
    if (!key) return Value();
    auto hash = signatureHash(selectorArg(args, 2));
    if (!hash) return Value();
    TextArg content(args, 1, "");
    auto digest = privSignDigest(*hash, content.view());
    if (!digest) return Value();
    switch (signatureMode(args, 5)) {
        case SignatureMode::Pkcs1: {
            auto signature = openssl::rsaSignPkcs1(key, *hash, *digest);
            return signature.ok() ? runtime::newString(*signature) : Value();
        }
        case SignatureMode::Raw: {
            // rawRSASign: the digest as an integer, reduced mod N, to the
            // private exponent; the result may be shorter than N.
            auto signature = openssl::rsaRawPrivate(key, *digest);
            return signature ? runtime::newString(*signature) : Value();
        }
        case SignatureMode::Unknown: break;
    }
    return runtime::newString("");
}

// PRIVVERYRSA(key, content, hash id, signature, pass phrase, mode): true when
// the signature is valid. The key may be a public key, a certificate or a
// private key.
Answer privVeryRsa(VM&, Args args) {
    const Value no = Value::logical(false);
    TextArg keyText(args, 0, "");
    auto material = readKeyMaterial(keyText.view());
    if (!material) return no;
    auto publicKey = parseRsaPublicKey(*material);
    Key key;
    if (publicKey.ok()) {
        key = std::move(publicKey).value();
    } else {
        TextArg passPhrase(args, 4, "");
        auto privateKey = parseRsaPrivateKey(*material, passPhrase.view());
        if (!privateKey.ok()) return no;
        key = std::move(privateKey).value();
    }
    auto hash = signatureHash(selectorArg(args, 2));
    if (!hash) return no;
    TextArg content(args, 1, "");
    auto digest = privSignDigest(*hash, content.view());
    if (!digest) return no;
    TextArg signature(args, 3, "");
    switch (signatureMode(args, 5)) {
        case SignatureMode::Pkcs1:
            return Value::logical(openssl::rsaVerifyPkcs1(key, *hash, *digest, signature.view()));
        case SignatureMode::Raw: {
            // rawRSAVerify: s^E mod N equals the digest as integers (leading
            // zero bytes on either side do not count); s >= N fails.
            auto recovered = openssl::rsaRawPublic(key, signature.view());
            if (!recovered) return no;
            const size_t first = digest->find_first_not_of('\0');
            const std::string_view significant =
                first == std::string::npos ? std::string_view() : std::string_view(*digest).substr(first);
            return Value::logical(*recovered == significant);
        }
        case SignatureMode::Unknown: break;
    }
    return no;
}

// WRITERSAPK(source, destination): a DER private key (PKCS#1, or PKCS#8
// holding RSA) rewritten as a PKCS#1 PEM file readable by its owner only.
Answer writeRsaPk(VM&, Args args) {
    const Value no = Value::logical(false);
    TextArg source(args, 0, "");
    auto der = readFileBytes(source.view());
    if (!der) return no;
    Key key = openssl::readPkcs1PrivateKey(*der);
    if (!key) key = openssl::readPkcs8PrivateKey(*der);
    if (openssl::keyKind(key) != openssl::KeyKind::Rsa) return no;
    auto pkcs1 = openssl::writePkcs1PrivateKey(key);
    if (!pkcs1) return no;
    TextArg destination(args, 1, "");
    return Value::logical(writeOwnerOnlyFile(destination.view(), openssl::writePemBlock({"RSA PRIVATE KEY", {}, *pkcs1})));
}

// The SMIMESIGN signature, or the message that tells the program why not.
support::Result<std::string> smimeSignature(Args args) {
    TextArg certificateText(args, 0, "");
    auto certificateMaterial = readKeyMaterial(certificateText.view());
    if (!certificateMaterial) return support::Error("Certificado não encontrado ou PEM inválido");
    auto blocks = openssl::readPemBlocks(*certificateMaterial, 1);
    auto certificate = openssl::readCertificate(blocks.empty() ? std::string() : blocks.front().der);
    if (!certificate.ok()) return certificate.error().withPrefix("Certificado inválido: ");
    TextArg keyText(args, 1, "");
    auto keyMaterial = readKeyMaterial(keyText.view());
    if (!keyMaterial) return support::Error("Chave privada não encontrada ou PEM inválido");
    TextArg passPhrase(args, 5, "");
    auto key = parseRsaPrivateKey(*keyMaterial, passPhrase.view());
    if (!key.ok()) return key.error().withPrefix("Chave privada inválida: ");
    TextArg content(args, 2, "");
    auto digest = openssl::digest(Hash::Sha256, content.view());
    if (!digest) return support::Error("Falha ao assinar: digest failed");
    auto signature = openssl::rsaSignPkcs1(*key, Hash::Sha256, *digest);
    if (!signature.ok()) return signature.error().withPrefix("Falha ao assinar: ");
    return base64Encode(*signature);
}

// SMIMESIGN(certificate, private key, content, -, @error text, pass phrase):
// the Base64 PKCS#1 v1.5 SHA-256 signature of the content, made once the
// certificate reads (it is not part of the answer); the empty text on
// failure, whose message goes into the variable passed by reference as
// argument 5 (an argument passed by value does not take it). Success leaves
// that variable as it is.
Answer smimeSign(VM& vm, Args args) {
    auto signature = smimeSignature(args);
    if (signature.ok()) return runtime::newString(*signature);
    (void)assignArg(vm, args, 4, runtime::newString(signature.error().message()));
    return runtime::newString("");
}

// ---------------------------------------------------------------------------
// Fixed answers: the system offers no hardware security module.
// ---------------------------------------------------------------------------

Answer answerFalse(VM&, Args) { return Value::logical(false); }
Answer answerEmptyArray(VM&, Args) { return runtime::newArray(); }
Answer answerEmptyText(VM&, Args) { return runtime::newString(""); }
Answer answerNil(VM&, Args) { return Value(); }

}  // namespace

constexpr NativeEntry kRsaKeyEntries[] = {
    {"DECRYPTRSA", decryptRsa},
    {"RSAEXPONENT", rsaExponent},
    {"RSAMODULUS", rsaModulus},
    {"PRIVSIGNRSA", privSignRsa},
    {"PRIVVERYRSA", privVeryRsa},
    {"WRITERSAPK", writeRsaPk},
    {"HSMINITIALIZE", answerFalse},
    {"HSMFINALIZE", answerFalse},
    {"HSMSLOTLIST", answerEmptyArray},
    {"HSMOBJLIST", answerEmptyArray},
    {"HSMMODULUS", answerEmptyText},
    {"HSMEXPONENT", answerEmptyText},
    {"HSMGETCERTFILE", answerFalse},
    {"HSMGETKEYFILE", answerFalse},
    {"HSMPRIVSIGN", answerNil},
    {"HSMPRIVVERY", answerFalse},
    {"HTTPSSLCLIENT", answerFalse},
    {"SMIMESIGN", smimeSign},
};

constinit const NativeFamily kRsaKeyFamily{"net/rsa_keys.cpp", kRsaKeyEntries};

}  // namespace morlac::net
