// Client certificates of the HTTP clients (see client_certificates.h).
#include "net/client_certificates.h"

#include <algorithm>
#include <string>
#include <vector>

#include "net/key_material.h"
#include "net/openssl.h"

namespace morlac::net {

namespace {

// The certificate and key as the transfer library takes them; the key as
// unencrypted PKCS#8, whatever form it came in.
support::Result<curl::ClientCertificate> handOver(const std::vector<openssl::Certificate>& chain,
                                                  const openssl::Key& key) {
    // Writing the parsed key out again, not passing the input on, is what brings PKCS#1 and SEC 1
    // keys to one encoding.
    auto der = openssl::writePkcs8PrivateKey(key);
    if (!der) return support::Error("tls: cannot encode the private key");
    curl::ClientCertificate out;
    out.certificatesPem = encodeCertificatesPem(chain);
    // The label has to agree with the encoding: plain "PRIVATE KEY" announces PKCS#8, where "RSA
    // PRIVATE KEY" would announce PKCS#1.
    out.keyPem = openssl::writePemBlock({"PRIVATE KEY", {}, *der});
    return out;
}

// The suffix starts with a space, so "RSA PRIVATE KEY" and "EC PRIVATE KEY" pass while "PUBLIC
// KEY" does not.
bool isKeyLabel(std::string_view label) { return label == "PRIVATE KEY" || label.ends_with(" PRIVATE KEY"); }

}  // namespace

support::Result<curl::ClientCertificate> clientCertificateFromPkcs12(std::string_view der, std::string_view password) {
    auto contents = openssl::readPkcs12(der, password);
    if (!contents) return support::Error("pkcs12: not a PKCS#12 file, or the password does not open it");
    // A file that also carries an issuer's certificate counts two here and is refused, not cut
    // down to the first.
    if (contents->certificates.size() != 1 || !contents->key)
        return support::Error("pkcs12: expected exactly one certificate and one private key");
    return handOver(contents->certificates, contents->key);
}

support::Result<curl::ClientCertificate> clientCertificateFromPem(std::string_view certificatesPem,
                                                                  std::string_view keyPem) {
    std::vector<openssl::Certificate> chain;
    // Serves only the error text below, to tell swapped inputs from input without usable blocks.
    bool keyInCertificates = false;
    for (const openssl::PemBlock& block : openssl::readPemBlocks(certificatesPem)) {
        if (block.label == "CERTIFICATE") {
            auto certificate = openssl::readCertificate(block.der);
            // One unreadable certificate fails the whole chain; blocks with other labels are
            // passed over.
            if (!certificate) return support::Error("x509: " + certificate.error().message());
            chain.push_back(std::move(certificate).value());
        } else if (isKeyLabel(block.label)) {
            keyInCertificates = true;
        }
    }
    // Has to come before chain.front() below, which is undefined on an empty vector.
    if (chain.empty()) {
        return support::Error(keyInCertificates ? "tls: failed to find certificate PEM data in certificate input, "
                                                  "but did find a private key; PEM inputs may have been switched"
                                                : "tls: failed to find any PEM data in certificate input");
    }
    // Kept in a named variable because keyBlock points into it until the key is parsed.
    const auto blocks = openssl::readPemBlocks(keyPem);
    // Searching by label lets an "EC PARAMETERS" block stand before the key.
    auto keyBlock = std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return isKeyLabel(b.label); });
    if (keyBlock == blocks.end()) return support::Error("tls: failed to find any PEM data in key input");
    openssl::Key key = parseAnyPrivateKey(keyBlock->der);
    if (!key) return support::Error("tls: failed to parse private key");
    // Only the first certificate is compared, so a text that lists an issuer before the key's own
    // certificate fails here.
    if (!openssl::samePublicKey(key, openssl::certificatePublicKey(chain.front())))
        return support::Error("tls: private key does not match public key");
    return handOver(chain, key);
}

}  // namespace morlac::net
