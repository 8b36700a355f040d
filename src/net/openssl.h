// The module's one door to OpenSSL: digests, HMAC, AES-CBC, random bytes, RSA, key codecs, X.509 certificates, PEM, PKCS#12 and TLS client sessions, in the module's own types.
#pragma once

// The library is started on the first call that needs it (never at process
// start-up), without reading any OpenSSL configuration file, so answers do
// not depend on the host's settings. Every function here is safe to call from
// any thread and leaves the calling thread's OpenSSL error queue empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace morlac::net::openssl {

// Loads and starts the library now if no call has yet. The network clients
// call it before they load a library that brings OpenSSL along (libcurl,
// libssh), so the process keeps this start-up, without the host's
// configuration file, whichever library comes first. False when the library
// cannot be loaded.
bool start();

// ---------------------------------------------------------------------------
// Digests, HMAC, random bytes
// ---------------------------------------------------------------------------

enum class Hash : uint8_t { Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };

// Length in bytes of the digest.
size_t hashSize(Hash hash);

// The digest of the bytes; nullopt only when the library itself fails.
std::optional<std::string> digest(Hash hash, std::string_view data);

// A digest fed piece by piece (a file read in chunks).
class DigestStream {
public:
    explicit DigestStream(Hash hash);
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    bool update(std::string_view data);
    // The digest of everything fed; the stream cannot be fed afterwards.
    std::optional<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// HMAC (RFC 2104) of the message under the key; the key may be empty.
std::optional<std::string> hmac(Hash hash, std::string_view key, std::string_view message);

// Bytes from the secure random source; nullopt when it cannot deliver them.
std::optional<std::string> randomBytes(size_t count);

// ---------------------------------------------------------------------------
// AES in CBC mode, whole blocks, no padding (callers pad)
// ---------------------------------------------------------------------------

class AesCbc {
public:
    static constexpr size_t kBlock = 16;

    // A cipher keyed with a 16, 24 or 32 byte key and a 16 byte IV;
    // nullopt when the cipher cannot be set up.
    static std::optional<AesCbc> start(bool encrypt, std::string_view key, std::string_view iv);
    ~AesCbc();
    AesCbc(AesCbc&& other) noexcept;
    AesCbc& operator=(AesCbc&& other) noexcept;

    // Transforms `size` bytes (a multiple of kBlock) from in to out, chained
    // on from the previous call; in and out may be the same buffer.
    bool update(const char* in, size_t size, char* out);

private:
    struct State;
    explicit AesCbc(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

// A public or private key of any algorithm the library reads; shared,
// immutable once made.
struct KeyData;
using Key = std::shared_ptr<const KeyData>;

enum class KeyKind : uint8_t { Rsa, Ec, Other };
KeyKind keyKind(const Key& key);

// DER readers, through the library's key decoders; each refuses trailing
// bytes. A reader may also take another DER form of a key of its kind (the
// PKCS#8 reader a PKCS#1 key, say): it then gives that same key.
Key readPkcs1PrivateKey(std::string_view der);   // RSAPrivateKey
Key readPkcs8PrivateKey(std::string_view der);   // unencrypted PrivateKeyInfo
Key readSec1PrivateKey(std::string_view der);    // ECPrivateKey
Key readSpkiPublicKey(std::string_view der);     // SubjectPublicKeyInfo
Key readPkcs1PublicKey(std::string_view der);    // RSAPublicKey

// DER writers of a private key; nullopt when the key has no such form.
std::optional<std::string> writePkcs1PrivateKey(const Key& key);  // RSA only
std::optional<std::string> writeSec1PrivateKey(const Key& key);   // EC only
std::optional<std::string> writePkcs8PrivateKey(const Key& key);

// Whether two keys are of one kind and have the same public part (a private
// key and the certificate that names it).
bool samePublicKey(const Key& a, const Key& b);

// The RSA modulus and public exponent as big-endian bytes without leading
// zeros; nullopt for a key that is not RSA.
std::optional<std::string> rsaModulus(const Key& key);
std::optional<std::string> rsaPublicExponent(const Key& key);

// RSASSA-PKCS1-v1_5 over an already computed digest of the given hash; the
// error carries the library's message.
support::Result<std::string> rsaSignPkcs1(const Key& privateKey, Hash hash, std::string_view digest);
bool rsaVerifyPkcs1(const Key& key, Hash hash, std::string_view digest, std::string_view signature);

// Textbook RSA on big-endian integers, no padding: m^D mod N with m reduced
// mod N first (blinded, on the private key), and s^E mod N (nullopt when
// s >= N). Results are big-endian without leading zeros.
std::optional<std::string> rsaRawPrivate(const Key& privateKey, std::string_view message);
std::optional<std::string> rsaRawPublic(const Key& key, std::string_view signature);

// RSAES-PKCS1-v1_5 decryption with explicit rejection: a bad padding is a
// failure, never a substitute message, whatever the library's default.
std::optional<std::string> rsaDecryptPkcs1(const Key& privateKey, std::string_view cipherText);
// RSAES-OAEP decryption, SHA-256 for the hash and for MGF1, empty label.
std::optional<std::string> rsaDecryptOaepSha256(const Key& privateKey, std::string_view cipherText);

// ---------------------------------------------------------------------------
// X.509 certificates
// ---------------------------------------------------------------------------

struct CertificateData;
using Certificate = std::shared_ptr<const CertificateData>;

// One DER certificate with no trailing bytes; the error carries the
// library's message.
support::Result<Certificate> readCertificate(std::string_view der);
// The certificate's DER encoding as it was read.
const std::string& certificateDer(const Certificate& certificate);
// The subject public key; null when the library cannot read it.
Key certificatePublicKey(const Certificate& certificate);

// One attribute of a distinguished name, in the name's own order.
struct NameAttribute {
    std::string oid;        // dotted form, "2.5.4.3"
    bool isText = false;    // a character-string value
    std::string text;       // the value as UTF-8 (isText only)
    // The value in DER: a text re-encoded as PrintableString when every
    // character allows, else as UTF8String (empty when the text is not
    // valid UTF-8); any other value as it was encoded.
    std::string der;
};

struct CertificateFacts {
    int64_t version = 0;  // as encoded: 0 for v1, 2 for v3
    std::vector<NameAttribute> subject;
    std::vector<NameAttribute> issuer;
    std::string notBefore;  // YYYY-MM-DD HH:MM:SS, UTC
    std::string notAfter;
    std::string serial;     // decimal, "-" first when negative
};
std::optional<CertificateFacts> certificateFacts(const Certificate& certificate);

// ---------------------------------------------------------------------------
// PEM and PKCS#12
// ---------------------------------------------------------------------------

struct PemBlock {
    std::string label;    // the word(s) after BEGIN
    std::string headers;  // "Name: value" lines, each ending in a line feed
    std::string der;      // the decoded body
};

// The PEM blocks of a text in order, at most `limit`; text outside blocks
// and blocks that do not decode are skipped.
std::vector<PemBlock> readPemBlocks(std::string_view text, size_t limit = SIZE_MAX);
// One block in the standard encapsulation: 64-character Base64 lines, the
// headers (when any) and a blank line before the body, a final line feed.
std::string writePemBlock(const PemBlock& block);
// The body of a block under the legacy encryption of RFC 1423 (Proc-Type and
// DEK-Info headers), decrypted with the password; the library's message on
// failure.
support::Result<std::string> decryptLegacyPem(const PemBlock& block, std::string_view password);

struct Pkcs12Contents {
    std::vector<Certificate> certificates;  // the key's certificate first
    Key key;                                // null when the file holds none
};
// A PKCS#12 file opened with the password (an empty one also tries the
// absent password); nullopt when it is no PKCS#12 or does not open.
std::optional<Pkcs12Contents> readPkcs12(std::string_view der, std::string_view password);

// ---------------------------------------------------------------------------
// TLS client sessions (libssl, loaded on the first session)
// ---------------------------------------------------------------------------

// One TLS session as a client over a connected socket. The caller owns the
// socket and sets its read and write time-outs, which bound the handshake
// and every read and write (a step that outlasts them fails as a time-out).
class TlsClient {
public:
    // The handshake: TLS 1.2 at least, the server's certificate verified
    // against the default trusted roots (the files SSL_CERT_FILE and
    // SSL_CERT_DIR name, else the system's) and for `host`, a DNS name or an
    // IP address. The error says why it failed.
    static support::Result<TlsClient> connect(int socket, const std::string& host);
    ~TlsClient();
    TlsClient(TlsClient&& other) noexcept;
    TlsClient& operator=(TlsClient&& other) noexcept;

    // Up to `size` bytes; 0 once the peer has closed the session.
    support::Result<size_t> read(char* buffer, size_t size);
    support::Status write(std::string_view data);
    // Sends the closing alert (best effort); the socket stays open.
    void close();

private:
    struct State;
    explicit TlsClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// Base64 (RFC 4648, standard alphabet)
// ---------------------------------------------------------------------------

std::string base64Encode(std::string_view bytes);
// Strict: length a multiple of four, only the alphabet, "=" only as the one
// or two last characters. Callers remove line breaks first.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace morlac::net::openssl
