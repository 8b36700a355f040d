// Key and certificate material: loading it from PEM text or files, the key readers of the RSA built-ins, the bundle reader of the certificate tools, the distinguished-name text, and the files they write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/openssl.h"
#include "support/result.h"

namespace morlac::net {

// Whether the text holds a PEM begin boundary: five hyphens and BEGIN.
bool hasPemBegin(std::string_view text);

// The whole file (a relative path against the working folder); nullopt
// when it cannot be read, is a folder, is larger than a string may be, or
// the path holds a NUL byte.
std::optional<std::string> readFileBytes(std::string_view path);

// Writes the file whole, replacing any file of that name: the bytes go to a
// new file in the same folder, readable and writable by its owner only,
// which is then renamed over the path, so no reader sees a partial or
// wider-readable file. False when any step fails (nothing is left behind).
bool writeOwnerOnlyFile(std::string_view path, std::string_view bytes);

// The key material a text names: the text itself when it holds a PEM begin
// boundary, else the bytes of the file it names.
std::optional<std::string> readKeyMaterial(std::string_view text);

// The RSA private key of the first PEM block of the material: decrypted
// first with the pass phrase when the block carries a DEK-Info header, then
// read as PKCS#1, else as unencrypted PKCS#8 (the block's label is not
// looked at). The error's message says why.
support::Result<openssl::Key> parseRsaPrivateKey(std::string_view material, std::string_view passPhrase);

// The RSA public key of the first PEM block: a SubjectPublicKeyInfo (which
// must be RSA), else a PKCS#1 public key, else a certificate with an RSA key.
support::Result<openssl::Key> parseRsaPublicKey(std::string_view material);

// A private key in DER: PKCS#8, else PKCS#1 RSA, else SEC 1 EC; null when
// none reads it.
openssl::Key parseAnyPrivateKey(std::string_view der);

// Certificates in file order and the first private key found.
struct Bundle {
    std::vector<openssl::Certificate> certificates;
    openssl::Key key;
    bool empty() const { return certificates.empty() && !key; }
};

// A bundle from PEM text (every block, legacy-encrypted ones opened with the
// password) or from DER (a private key, else a certificate, else a PKCS#12
// file opened with the password).
Bundle parsePemOrDer(std::string_view bytes, std::string_view password);

// The certificates of the "CERTIFICATE" and "X509 CERTIFICATE" blocks that
// parse; empty for bytes that are not PEM.
std::vector<openssl::Certificate> parseCertificatesFromPem(std::string_view bytes);

// An RSA key as a PKCS#1 "RSA PRIVATE KEY" block, an EC key as a SEC 1
// "EC PRIVATE KEY" block; nullopt for any other key.
std::optional<std::string> marshalPrivateKeyPem(const openssl::Key& key);

// One "CERTIFICATE" block per certificate, in order.
std::string encodeCertificatesPem(const std::vector<openssl::Certificate>& certificates);

// The comma-separated text of a distinguished name: SERIALNUMBER, CN, OU,
// O, POSTALCODE, STREET, L, ST and C, the values of one type joined by "+",
// then every other attribute in reverse order as its dotted identifier, "=#"
// and the value's DER in hexadecimal.
std::string distinguishedName(const std::vector<openssl::NameAttribute>& attributes);

}  // namespace morlac::net
