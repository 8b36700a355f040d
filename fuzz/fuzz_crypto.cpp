// Fuzz target: any bytes through the PEM, DER and PKCS#12 readers of the
// certificate and key built-ins, and whatever they read through the
// describers and writers, must end in an answer, never a crash, a hang or
// unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/key_material.h"
#include "net/openssl.h"

namespace {

using namespace morlac::net;

void describe(const openssl::Certificate& certificate) {
    if (auto facts = openssl::certificateFacts(certificate)) {
        (void)distinguishedName(facts->subject);
        (void)distinguishedName(facts->issuer);
    }
    (void)openssl::certificatePublicKey(certificate);
}

void describe(const openssl::Key& key) {
    (void)marshalPrivateKeyPem(key);
    (void)openssl::writePkcs8PrivateKey(key);
    (void)openssl::rsaModulus(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The bundle reader with and without a password: PEM blocks (legacy
    // encryption included), DER keys and certificates, PKCS#12.
    for (std::string_view password : {std::string_view(), std::string_view("password")}) {
        Bundle bundle = parsePemOrDer(bytes, password);
        for (const auto& certificate : bundle.certificates) describe(certificate);
        if (bundle.key) describe(bundle.key);
    }
    for (const auto& certificate : parseCertificatesFromPem(bytes)) describe(certificate);
    if (auto key = parseRsaPrivateKey(bytes, "password"); key.ok()) describe(*key);
    if (auto key = parseRsaPublicKey(bytes); key.ok()) (void)openssl::rsaPublicExponent(*key);
    if (auto certificate = openssl::readCertificate(bytes); certificate.ok()) describe(*certificate);
    for (const auto& block : openssl::readPemBlocks(bytes)) {
        (void)openssl::writePemBlock(block);
        (void)openssl::decryptLegacyPem(block, "password");
        if (openssl::Key key = parseAnyPrivateKey(block.der)) describe(key);
    }
    return 0;
}
