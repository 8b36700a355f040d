// The OpenSSL wrapper: the only file of the module that includes OpenSSL's headers.
#include "net/openssl.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "support/shared_library.h"
#include "support/utf8.h"

namespace morlac::net::openssl {

namespace {

// ---------------------------------------------------------------------------
// Loading the library
// ---------------------------------------------------------------------------

// Every function of libcrypto the wrapper calls. The executable does not
// link the library: it is loaded when a built-in first needs it, so a
// program that never hashes or signs pays nothing for it at start-up (a
// static copy would add its relocated tables to every start). Calling any
// function not listed here fails to link.
#define MORLAC_LIBCRYPTO_FUNCTIONS(X) \
    X(ASN1_INTEGER_to_BN) X(ASN1_STRING_get0_data) X(ASN1_STRING_length) X(ASN1_STRING_to_UTF8) \
    X(ASN1_STRING_type) X(ASN1_TIME_to_tm) X(BIO_ctrl) X(BIO_free_all) X(BIO_new) X(BIO_new_mem_buf) \
    X(BIO_s_mem) X(BN_CTX_free) X(BN_CTX_new) X(BN_bin2bn) X(BN_bn2bin) X(BN_bn2binpad) X(BN_bn2dec) X(BN_cmp) \
    X(BN_div) X(BN_free) X(BN_is_zero) X(BN_mod_exp) X(BN_new) X(BN_num_bits) X(CRYPTO_clear_free) \
    X(CRYPTO_free) X(ERR_clear_error) X(ERR_peek_last_error) X(ERR_reason_error_string) X(EVP_CIPHER_CTX_free) \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_CipherInit_ex2) \
    X(EVP_CipherUpdate) X(EVP_DecodeBlock) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex2) X(EVP_DigestUpdate) \
    X(EVP_EncodeBlock) X(EVP_MAC_CTX_free) X(EVP_MAC_CTX_new) X(EVP_MAC_fetch) X(EVP_MAC_final) X(EVP_MAC_init) \
    X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_MD_fetch) X(EVP_MD_get0_name) \
    X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new_from_pkey) X(EVP_PKEY_CTX_set_params) \
    X(EVP_PKEY_CTX_set_rsa_mgf1_md) X(EVP_PKEY_CTX_set_rsa_oaep_md) X(EVP_PKEY_CTX_set_rsa_padding) \
    X(EVP_PKEY_CTX_set_signature_md) X(EVP_PKEY_decrypt) X(EVP_PKEY_decrypt_init) X(EVP_PKEY_eq) X(EVP_PKEY_free) \
    X(EVP_PKEY_get_bn_param) X(EVP_PKEY_is_a) X(EVP_PKEY_sign) X(EVP_PKEY_sign_init) X(EVP_PKEY_verify) \
    X(EVP_PKEY_verify_init) X(OBJ_obj2txt) X(OPENSSL_init_crypto) X(OPENSSL_sk_free) X(OPENSSL_sk_num) \
    X(OPENSSL_sk_value) X(OSSL_DECODER_CTX_free) X(OSSL_DECODER_CTX_new_for_pkey) X(OSSL_DECODER_from_data) \
    X(OSSL_ENCODER_CTX_free) X(OSSL_ENCODER_CTX_get_num_encoders) X(OSSL_ENCODER_CTX_new_for_pkey) \
    X(OSSL_ENCODER_to_data) X(OSSL_PARAM_construct_end) X(OSSL_PARAM_construct_uint) \
    X(OSSL_PARAM_construct_utf8_string) X(PEM_do_header) X(PEM_get_EVP_CIPHER_INFO) X(PEM_read_bio) \
    X(PEM_write_bio) X(PKCS12_free) X(PKCS12_parse) X(RAND_bytes) X(X509_NAME_ENTRY_get_data) \
    X(X509_NAME_ENTRY_get_object) X(X509_NAME_entry_count) X(X509_NAME_get_entry) X(X509_free) \
    X(X509_get0_notAfter) X(X509_get0_notBefore) X(X509_get0_serialNumber) X(X509_get_issuer_name) \
    X(X509_get_pubkey) X(X509_get_subject_name) X(X509_get_version) X(X509_verify_cert_error_string) \
    X(d2i_PKCS12) X(d2i_X509) X(i2d_X509)

// The functions of libssl the TLS client calls; libssl is loaded on the
// first session, after libcrypto.
#define MORLAC_LIBSSL_FUNCTIONS(X) \
    X(OPENSSL_init_ssl) X(SSL_CTX_ctrl) X(SSL_CTX_free) X(SSL_CTX_new) X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) X(SSL_connect) X(SSL_ctrl) X(SSL_free) X(SSL_get_error) X(SSL_get_verify_result) \
    X(SSL_new) X(SSL_read) X(SSL_set1_host) X(SSL_set_fd) X(SSL_shutdown) X(SSL_write) X(TLS_client_method)

// The macro turns the list into the struct LibCrypto, with one function pointer per listed
// function, and into resolveLibCrypto, which load() runs to fill those pointers from the opened
// library. A call such as ssl().BN_new() therefore goes through a pointer and not through a linked
// symbol.
MORLAC_LIBRARY_TABLE(LibCrypto, MORLAC_LIBCRYPTO_FUNCTIONS)

}  // namespace

// Outside the anonymous namespace: TlsClient::State, a class with linkage,
// holds a pointer to it.
MORLAC_LIBRARY_TABLE(LibSsl, MORLAC_LIBSSL_FUNCTIONS)

namespace {

// The number of digests, shared by three tables: the fetched algorithms in Library, the names in
// digestOf and the sizes in hashSize. All three are indexed by the numeric value of Hash, so a new
// digest must be added to each of them at the same position.
constexpr size_t kHashCount = 6;

// An algorithm fetched from the library on its first use (fetching costs
// as much as a large digest), then kept as long as the process.
template <typename T>
class Fetched {
public:
    template <typename Fetch>
    T* get(Fetch fetch) const {
        // Threads that race for the first use wait here for a single fetch and then share its
        // result. A null from a failed fetch is stored as well: later calls return null without
        // trying again, which is why the users of an algorithm test it.
        std::call_once(once_, [&] { algorithm_ = fetch(); });
        return algorithm_;
    }

private:
    // Both members are mutable because library() hands out a const Library, and the first use
    // still has to fill the slot.
    mutable std::once_flag once_;
    mutable T* algorithm_ = nullptr;
};

// The loaded library and its algorithms.
struct Library {
    LibCrypto api;
    std::array<Fetched<EVP_MD>, kHashCount> digests;
    std::array<Fetched<EVP_CIPHER>, 3> aesCbc;  // 128, 192, 256-bit keys
    Fetched<EVP_MAC> hmac;
};

// Written once by load(), which runs inside the static initialiser of library(). A thread that has
// come through library() therefore sees it set, and reading it needs no lock afterwards.
const LibCrypto* gApi = nullptr;

// The functions of the loaded library: only after library() gave one.
const LibCrypto& ssl() { return *gApi; }

Library* load() {
    // OpenSSL 3's soname: the API used here is 3.0's.
    Library* lib = support::loadSharedLibrary<Library>(
        "libcrypto.so.3", [](Library& lib, void* handle) { return resolveLibCrypto(lib.api, handle); });
    if (!lib) return nullptr;
    // This must come before the start-up calls below, because they already go through ssl() and
    // would otherwise dereference a null table.
    gApi = &lib->api;
    // No configuration file: the host's openssl.cnf must not change
    // answers. No exit handler: workers may still be running at exit.
    ssl().OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    // Drops whatever start-up left in this thread's error queue, so that the first operation's
    // failure text cannot report it.
    ssl().ERR_clear_error();
    return lib;
}

// The library, loaded and started by the first call; null (for good) when
// it cannot be loaded, and every operation then fails.
const Library* library() {
    // The initialiser of a local static runs once even when several threads arrive together; the
    // others wait until load() has returned.
    static const Library* const instance = load();
    return instance;
}

// libssl, loaded (after libcrypto) by the first TLS session; null for good
// when either cannot be loaded.
const LibSsl* loadSsl() {
    // The session code also calls libcrypto through ssl(), for error texts and certificate
    // results, so libssl alone would be of no use.
    if (!library()) return nullptr;
    LibSsl* lib = support::loadSharedLibrary<LibSsl>("libssl.so.3", resolveLibSsl);
    if (lib) lib->OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    return lib;
}

const LibSsl* sslLibrary() {
    // As in library(), the outcome of the first attempt is kept, whether it is a table or null.
    static const LibSsl* const instance = loadSsl();
    return instance;
}

// One call into the library. It loads the library when needed, and on every
// way out empties the calling thread's error queue, so one built-in's
// failure never shows up in the next one's message.
class Call {
public:
    // Make this the first local of an operation. Objects declared after it are destroyed before
    // it, so errors raised while freeing them are cleared too. Failure texts must be built while
    // it lives, since its destructor empties the queue they are read from.
    Call() : library_(library()) {}
    ~Call() {
        // Without a library there is no function table, so the destructor must not touch ssl().
        if (library_) ssl().ERR_clear_error();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return library_ != nullptr; }

private:
    const Library* library_;
};

// Needs a loaded library, since it dereferences library() unchecked; callers hold a Call that
// tested true. The names follow the order of Hash. The result belongs to the Library and must not
// be freed, and it is null when the library offers no such digest.
const EVP_MD* digestOf(Hash hash) {
    static constexpr const char* kNames[kHashCount] = {"MD5", "SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512"};
    const auto index = static_cast<size_t>(hash);
    return library()->digests[index].get([&] { return ssl().EVP_MD_fetch(nullptr, kNames[index], nullptr); });
}

// AES-CBC for a key of 16, 24 or 32 bytes; null for any other length.
const EVP_CIPHER* aesCbcFor(size_t keySize) {
    static constexpr const char* kNames[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    if (keySize != 16 && keySize != 24 && keySize != 32) return nullptr;
    // Maps the key length to a table position: 16 / 8 - 2 = 0, 24 / 8 - 2 = 1 and 32 / 8 - 2 = 2.
    // The length test above must come first, because another length would give an index outside
    // the tables.
    const size_t index = keySize / 8 - 2;
    return library()->aesCbc[index].get([&] { return ssl().EVP_CIPHER_fetch(nullptr, kNames[index], nullptr); });
}

EVP_MAC* hmacAlgorithm() {
    return library()->hmac.get([] { return ssl().EVP_MAC_fetch(nullptr, "HMAC", nullptr); });
}

// The library's reason for the latest failure, or `fallback` when it left
// none.
std::string failureText(std::string_view fallback) {
    // Peeking leaves the error in the queue for the surrounding Call to clear. The reason is
    // copied into a string, and a code for which the library knows no reason also ends in the
    // fallback.
    const unsigned long code = ssl().ERR_peek_last_error();
    const char* reason = code ? ssl().ERR_reason_error_string(code) : nullptr;
    return reason ? std::string(reason) : std::string(fallback);
}

// A change of type only: the bytes are not copied and no terminating zero is promised, so the size
// has to be passed along with the pointer.
const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Owners of the library's objects.
template <typename T, auto Free>
struct Deleter {
    // Free is a pointer to a member of LibCrypto, so the library function is looked up in the
    // loaded table when the object is released. That is why these owners can be declared although
    // nothing is linked; unique_ptr skips the call when it holds null.
    void operator()(T* p) const { (ssl().*Free)(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, &LibCrypto::BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, &LibCrypto::BN_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX, &LibCrypto::BN_CTX_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, &LibCrypto::EVP_PKEY_CTX_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX, &LibCrypto::EVP_MAC_CTX_free>>;
using EncoderCtxPtr = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX, &LibCrypto::OSSL_ENCODER_CTX_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, &LibCrypto::PKCS12_free>>;

// Rounds the bit count up to whole bytes: 17 bits give (17 + 7) / 8 = 3, 2048 bits give 256, and
// zero, which has no bits, gives 0.
int bignumSize(const BIGNUM* n) { return (ssl().BN_num_bits(n) + 7) / 8; }

// Big-endian bytes of a non-negative number, no leading zeros.
std::string bignumBytes(const BIGNUM* n) {
    // The buffer has exactly the number's length, so the first byte is not zero. The number 65537
    // becomes 01 00 01, and zero becomes an empty string.
    std::string out(static_cast<size_t>(bignumSize(n)), '\0');
    ssl().BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

BignumPtr bignumFrom(std::string_view bytes) {
    // BN_bin2bn takes its length as an int, so a longer input is refused before the cast could
    // change its value. Callers treat null as failure.
    if (bytes.size() > INT_MAX) return nullptr;
    return BignumPtr(ssl().BN_bin2bn(bytesOf(bytes), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

// Lets a caller load and start libcrypto ahead of the first operation. The answer does not change
// later, because library() keeps its first result.
bool start() { return library() != nullptr; }

// ---------------------------------------------------------------------------
// Digests, HMAC, random bytes
// ---------------------------------------------------------------------------

size_t hashSize(Hash hash) {
    // Digest lengths in bytes, in the order of Hash. Nothing here needs the library, so the sizes
    // can be asked for without loading it.
    static constexpr size_t kSizes[kHashCount] = {16, 20, 28, 32, 48, 64};
    return kSizes[static_cast<size_t>(hash)];
}

// The one-shot form of DigestStream. A constructor that failed leaves the stream unusable, which
// shows up here as a failing update, so construction needs no test of its own.
std::optional<std::string> digest(Hash hash, std::string_view data) {
    DigestStream stream(hash);
    if (!stream.update(data)) return std::nullopt;
    return stream.finish();
}

struct DigestStream::State {
    EVP_MD_CTX* context = nullptr;
    // True while the stream can take data or be finished. It starts false, is set by a successful
    // initialisation, and goes back to false on the first failure or on finish.
    bool ok = false;
    ~State() {
        if (context) ssl().EVP_MD_CTX_free(context);
    }
};

DigestStream::DigestStream(Hash hash) : state_(std::make_unique<State>()) {
    Call call;
    // A constructor has no result to report failure with: it leaves `ok` false, and update and
    // finish then fail.
    if (!call) return;
    state_->context = ssl().EVP_MD_CTX_new();
    const EVP_MD* md = digestOf(hash);
    state_->ok = state_->context && md && ssl().EVP_DigestInit_ex2(state_->context, md, nullptr) == 1;
}

DigestStream::~DigestStream() = default;

bool DigestStream::update(std::string_view data) {
    Call call;
    if (!call) return false;
    // Once `ok` is false the library is no longer called, so a failed update cannot be followed by
    // one that seems to succeed and leaves a gap in the data.
    state_->ok = state_->ok && ssl().EVP_DigestUpdate(state_->context, data.data(), data.size()) == 1;
    return state_->ok;
}

std::optional<std::string> DigestStream::finish() {
    Call call;
    if (!call) return std::nullopt;
    if (!state_->ok) return std::nullopt;
    // A stream gives one digest. Clearing the flag before the final step makes a second finish, or
    // a later update, fail instead of working on a finished context.
    state_->ok = false;
    // Sized for the largest digest and cut afterwards to the length the library reports, for
    // example from 64 bytes to 32 for SHA-256.
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (ssl().EVP_DigestFinal_ex(state_->context, reinterpret_cast<unsigned char*>(out.data()), &size) != 1)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> hmac(Hash hash, std::string_view key, std::string_view message) {
    Call call;
    if (!call) return std::nullopt;
    EVP_MAC* algorithm = hmacAlgorithm();
    // The digest is fetched here to make sure it exists, because its name is read below. The
    // repeated digestOf call returns the pointer already kept by Fetched.
    if (!algorithm || !digestOf(hash)) return std::nullopt;
    MacCtxPtr context(ssl().EVP_MAC_CTX_new(algorithm));
    if (!context) return std::nullopt;
    const char* name = ssl().EVP_MD_get0_name(digestOf(hash));
    // The HMAC algorithm learns its digest by name through this list. A length of 0 tells the
    // library to measure the string itself, and the end entry is required because the library
    // reads the list until it meets it.
    const OSSL_PARAM params[] = {
        ssl().OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
        ssl().OSSL_PARAM_construct_end()};
    // An empty key is still a key: a null pointer would mean "none given".
    static const unsigned char kNoBytes[1] = {0};
    // An empty string_view may hold a null data pointer, so the empty key is given the address of
    // a real byte together with size 0.
    const unsigned char* keyBytes = key.empty() ? kNoBytes : bytesOf(key);
    if (ssl().EVP_MAC_init(context.get(), keyBytes, key.size(), params) != 1) return std::nullopt;
    if (ssl().EVP_MAC_update(context.get(), bytesOf(message), message.size()) != 1) return std::nullopt;
    std::string out(EVP_MAX_MD_SIZE, '\0');
    size_t size = 0;
    if (ssl().EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, out.size()) != 1)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> randomBytes(size_t count) {
    Call call;
    if (!call) return std::nullopt;
    // RAND_bytes counts in int. The test comes before the buffer is made, so an impossible count
    // does not allocate memory first.
    if (count > INT_MAX) return std::nullopt;
    std::string out(count, '\0');
    if (ssl().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------
// AES-CBC
// ---------------------------------------------------------------------------

struct AesCbc::State {
    // Holds the running CBC chain: after each update the library keeps the last cipher block here
    // for the next one.
    EVP_CIPHER_CTX* context = nullptr;
    ~State() {
        if (context) ssl().EVP_CIPHER_CTX_free(context);
    }
};

AesCbc::AesCbc(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesCbc::~AesCbc() = default;
AesCbc::AesCbc(AesCbc&& other) noexcept = default;
AesCbc& AesCbc::operator=(AesCbc&& other) noexcept = default;

// Checks and sets up everything that can fail, so an AesCbc that exists is ready for update. The
// length of the key chooses AES-128, AES-192 or AES-256. On each failing return the local State
// frees its context.
std::optional<AesCbc> AesCbc::start(bool encrypt, std::string_view key, std::string_view iv) {
    Call call;
    if (!call) return std::nullopt;
    if (iv.size() != kBlock) return std::nullopt;
    const EVP_CIPHER* cipher = aesCbcFor(key.size());
    if (!cipher) return std::nullopt;
    auto state = std::make_unique<State>();
    state->context = ssl().EVP_CIPHER_CTX_new();
    // Padding is switched off after the initialisation. The library then adds and removes nothing,
    // so callers supply whole blocks and deal with padding themselves, and no final step is needed
    // because no block is held back.
    if (!state->context ||
        ssl().EVP_CipherInit_ex2(state->context, cipher, bytesOf(key), bytesOf(iv), encrypt ? 1 : 0,
                           nullptr) != 1 ||
        ssl().EVP_CIPHER_CTX_set_padding(state->context, 0) != 1)
        return std::nullopt;
    return AesCbc(std::move(state));
}

// Writes exactly `size` bytes to `out`, which must have that much room. Consecutive calls continue
// the same chain, so splitting a text at block borders gives the same result as one call. After a
// failure, part of the output may already be written. The object must not have been moved from.
bool AesCbc::update(const char* in, size_t size, char* out) {
    Call call;
    if (!call) return false;
    // With padding off, an incomplete block would stay inside the context and its output would be
    // missing, so it is refused before anything is processed. An empty input passes and succeeds.
    if (size % kBlock != 0) return false;
    // The library counts in int: feed it at most 1 GiB at a time.
    constexpr size_t kChunk = size_t{1} << 30;
    while (size > 0) {
        const size_t piece = std::min(size, kChunk);
        int written = 0;
        // The chunk is a multiple of the block size, so each piece consists of whole blocks and
        // must yield as many bytes as it took in; another count is treated as failure.
        if (ssl().EVP_CipherUpdate(state_->context, reinterpret_cast<unsigned char*>(out), &written,
                             reinterpret_cast<const unsigned char*>(in), static_cast<int>(piece)) != 1 ||
            static_cast<size_t>(written) != piece)
            return false;
        in += piece;
        out += piece;
        size -= piece;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

struct KeyData {
    // Takes over the caller's reference to the key and gives it back in the destructor. Copying is
    // disabled because two owners would free the same reference twice; keys are shared through Key
    // instead.
    explicit KeyData(EVP_PKEY* p) : pkey(p) {}
    // Made only from a loaded library's objects.
    ~KeyData() { ssl().EVP_PKEY_free(pkey); }
    KeyData(const KeyData&) = delete;
    KeyData& operator=(const KeyData&) = delete;
    EVP_PKEY* pkey;
};

namespace {

// Takes ownership of a key from the library; null stays null. The library object is freed when the
// last copy of the returned Key goes away.
Key adoptKey(EVP_PKEY* pkey) { return pkey ? std::make_shared<const KeyData>(pkey) : nullptr; }

// The DER key forms read through the library's decoders.
enum class KeyForm : uint8_t { Pkcs1Private, Pkcs8Private, Sec1Private, SpkiPublic, Pkcs1Public, Count };

// A decoder context per form and thread, made on first use: making one
// costs far more than decoding a key, and a context decodes any number of
// inputs one after another (each result lands in `out`).
struct Decoder {
    // The context below is created with the address of this member and writes its results there,
    // so a Decoder must stay where it is. Copying is deleted for that reason as well as for the
    // ownership of the context.
    EVP_PKEY* out = nullptr;
    OSSL_DECODER_CTX* context = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (context) ssl().OSSL_DECODER_CTX_free(context);
    }
};

Key decodeKey(std::string_view der, KeyForm form) {
    struct FormInfo {
        const char* structure;
        const char* keyType;
        int selection;
    };
    // One row per KeyForm, in the same order; the assertion checks the number of rows but not
    // their order. A null key type accepts whatever algorithm the structure itself names, while
    // the "type-specific" forms carry no such name and need it given.
    static constexpr FormInfo kForms[] = {
        {"type-specific", "RSA", EVP_PKEY_KEYPAIR},
        {"PrivateKeyInfo", nullptr, EVP_PKEY_KEYPAIR},
        {"type-specific", "EC", EVP_PKEY_KEYPAIR},
        {"SubjectPublicKeyInfo", nullptr, EVP_PKEY_PUBLIC_KEY},
        {"type-specific", "RSA", EVP_PKEY_PUBLIC_KEY},
    };
    static_assert(std::size(kForms) == static_cast<size_t>(KeyForm::Count));
    // One set per thread, since a context holds the state of the decoding under way and could not
    // serve two threads at once.
    thread_local std::array<Decoder, static_cast<size_t>(KeyForm::Count)> decoders;

    Call call;
    if (!call) return nullptr;
    if (der.empty()) return nullptr;
    Decoder& decoder = decoders[static_cast<size_t>(form)];
    if (!decoder.context) {
        const FormInfo& info = kForms[static_cast<size_t>(form)];
        decoder.context = ssl().OSSL_DECODER_CTX_new_for_pkey(&decoder.out, "DER", info.structure, info.keyType,
                                                        info.selection, nullptr, nullptr);
        // A context that could not be made stays null, so the next call for this form tries again.
        if (!decoder.context) return nullptr;
    }
    // The context is reused, so the slot is emptied first: a failed decoding must not hand out an
    // earlier result.
    decoder.out = nullptr;
    const unsigned char* cursor = bytesOf(der);
    size_t left = der.size();
    const bool decoded = ssl().OSSL_DECODER_from_data(decoder.context, &cursor, &left) == 1;
    // The key is taken over before success is judged. If the decoder produced a key but bytes are
    // left over, returning null still frees that key here.
    Key key = adoptKey(std::exchange(decoder.out, nullptr));
    if (!decoded || left != 0) return nullptr;
    return key;
}

// Returns the whole key pair as DER in the named structure.
std::optional<std::string> encodeKey(const Key& key, const char* structure) {
    Call call;
    if (!call) return std::nullopt;
    if (!key) return std::nullopt;
    EncoderCtxPtr context(
        ssl().OSSL_ENCODER_CTX_new_for_pkey(key->pkey, EVP_PKEY_KEYPAIR, "DER", structure, nullptr));
    // The library can return a context even when it knows no way to write this key in this
    // structure. The encoder count reveals that case, which has to be tested separately from null.
    if (!context || ssl().OSSL_ENCODER_CTX_get_num_encoders(context.get()) == 0) return std::nullopt;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (ssl().OSSL_ENCODER_to_data(context.get(), &data, &size) != 1) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(data), size);
    // The buffer may hold a private key, so it is wiped as well as freed once its bytes have been
    // copied.
    ssl().CRYPTO_clear_free(data, size, OPENSSL_FILE, OPENSSL_LINE);
    return out;
}

bool isRsa(const Key& key) { return key && ssl().EVP_PKEY_is_a(key->pkey, "RSA"); }

std::optional<std::string> rsaNumber(const Key& key, const char* name) {
    Call call;
    if (!call) return std::nullopt;
    if (!isRsa(key)) return std::nullopt;
    // Starting from null makes the library allocate the number; the caller then owns it, hence the
    // BignumPtr.
    BIGNUM* raw = nullptr;
    if (ssl().EVP_PKEY_get_bn_param(key->pkey, name, &raw) != 1) return std::nullopt;
    BignumPtr number(raw);
    return bignumBytes(number.get());
}

// A context for one operation on an RSA key, with its padding (and digest
// when given) set.
PkeyCtxPtr rsaOperation(const Key& key, int (*init)(EVP_PKEY_CTX*), int padding, const EVP_MD* md = nullptr) {
    // Returns null when the key is missing or not RSA, or when a setting is refused, so callers
    // have one test to make. The order is fixed: the context must be initialised for its operation
    // before padding or digest can be set.
    if (!isRsa(key)) return nullptr;
    PkeyCtxPtr context(ssl().EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr));
    if (!context || init(context.get()) != 1 || ssl().EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1)
        return nullptr;
    if (md && ssl().EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1) return nullptr;
    return context;
}

std::optional<std::string> rsaDecrypt(EVP_PKEY_CTX* context, std::string_view cipherText) {
    size_t size = 0;
    // With a null output the library reports the room needed, which can be more than the plain
    // text. The second call stores the true length in `size`, and the string is cut to it.
    if (ssl().EVP_PKEY_decrypt(context, nullptr, &size, bytesOf(cipherText), cipherText.size()) != 1) return std::nullopt;
    std::string out(size, '\0');
    if (ssl().EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(out.data()), &size, bytesOf(cipherText),
                         cipherText.size()) != 1)
        return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace

KeyKind keyKind(const Key& key) {
    // No Call is needed here: a Key that is not null was made from a library object, so the
    // library is loaded already.
    if (!key) return KeyKind::Other;
    if (ssl().EVP_PKEY_is_a(key->pkey, "RSA")) return KeyKind::Rsa;
    if (ssl().EVP_PKEY_is_a(key->pkey, "EC")) return KeyKind::Ec;
    return KeyKind::Other;
}

Key readPkcs1PrivateKey(std::string_view der) { return decodeKey(der, KeyForm::Pkcs1Private); }
Key readPkcs8PrivateKey(std::string_view der) { return decodeKey(der, KeyForm::Pkcs8Private); }
Key readSec1PrivateKey(std::string_view der) { return decodeKey(der, KeyForm::Sec1Private); }
Key readSpkiPublicKey(std::string_view der) { return decodeKey(der, KeyForm::SpkiPublic); }
Key readPkcs1PublicKey(std::string_view der) { return decodeKey(der, KeyForm::Pkcs1Public); }

std::optional<std::string> writePkcs1PrivateKey(const Key& key) {
    // PKCS#1 describes RSA keys only, so another kind is turned away first. In encodeKey,
    // "type-specific" means the key's own traditional form, which is PKCS#1 here and SEC1 in the
    // next function.
    return keyKind(key) == KeyKind::Rsa ? encodeKey(key, "type-specific") : std::nullopt;
}
std::optional<std::string> writeSec1PrivateKey(const Key& key) {
    return keyKind(key) == KeyKind::Ec ? encodeKey(key, "type-specific") : std::nullopt;
}
std::optional<std::string> writePkcs8PrivateKey(const Key& key) { return encodeKey(key, "PrivateKeyInfo"); }

bool samePublicKey(const Key& a, const Key& b) {
    Call call;
    if (!call) return false;
    // The library answers 1 for equal, 0 for different and a negative number when the keys cannot
    // be compared, so the test is for exactly 1. Only public parts are compared, which lets a
    // private key be matched with the public key of a certificate.
    return a && b && ssl().EVP_PKEY_eq(a->pkey, b->pkey) == 1;
}

std::optional<std::string> rsaModulus(const Key& key) { return rsaNumber(key, OSSL_PKEY_PARAM_RSA_N); }
std::optional<std::string> rsaPublicExponent(const Key& key) { return rsaNumber(key, OSSL_PKEY_PARAM_RSA_E); }

// Signs a digest that is already computed, not the message itself; its length must be that of
// `hash`. The library puts the digest's identifier in front of it before padding.
support::Result<std::string> rsaSignPkcs1(const Key& privateKey, Hash hash, std::string_view digest) {
    Call call;
    if (!call) return support::Error("libcrypto unavailable");
    PkeyCtxPtr context = rsaOperation(privateKey, ssl().EVP_PKEY_sign_init, RSA_PKCS1_PADDING, digestOf(hash));
    size_t size = 0;
    if (!context || ssl().EVP_PKEY_sign(context.get(), nullptr, &size, bytesOf(digest), digest.size()) != 1)
        return support::Error(failureText("signing failed"));
    std::string out(size, '\0');
    // The first call only asked for the size. This one signs, and `size` comes back as the real
    // length, for example 256 bytes for a 2048-bit key.
    if (ssl().EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytesOf(digest),
                      digest.size()) != 1)
        return support::Error(failureText("signing failed"));
    out.resize(size);
    return out;
}

bool rsaVerifyPkcs1(const Key& key, Hash hash, std::string_view digest, std::string_view signature) {
    Call call;
    if (!call) return false;
    PkeyCtxPtr context = rsaOperation(key, ssl().EVP_PKEY_verify_init, RSA_PKCS1_PADDING, digestOf(hash));
    // A wrong signature and an error in the operation both give false; callers cannot tell them
    // apart.
    return context && ssl().EVP_PKEY_verify(context.get(), bytesOf(signature), signature.size(), bytesOf(digest),
                                      digest.size()) == 1;
}

// Computes message^d mod n with no padding or digest, taking the message as one big-endian number.
// The key is used through the library's signing operation, so its private exponent is not read out
// here.
std::optional<std::string> rsaRawPrivate(const Key& privateKey, std::string_view message) {
    Call call;
    if (!call) return std::nullopt;
    BIGNUM* rawModulus = nullptr;
    if (!isRsa(privateKey) || ssl().EVP_PKEY_get_bn_param(privateKey->pkey, OSSL_PKEY_PARAM_RSA_N, &rawModulus) != 1)
        return std::nullopt;
    BignumPtr modulus(rawModulus);
    BignumPtr m = bignumFrom(message);
    BnCtxPtr bn(ssl().BN_CTX_new());
    // A zero modulus would make the division below fail and has no valid width, so it is refused
    // first.
    if (!m || !bn || ssl().BN_is_zero(modulus.get())) return std::nullopt;
    // A number not below the modulus is replaced by its remainder, as the operation accepts only
    // smaller ones; a smaller number skips the division. BN_div may write the remainder over its
    // own input.
    if (ssl().BN_cmp(m.get(), modulus.get()) >= 0 && ssl().BN_div(nullptr, m.get(), m.get(), modulus.get(), bn.get()) != 1)
        return std::nullopt;
    // The library's unpadded private operation takes exactly one modulus
    // length of input.
    const int width = bignumSize(modulus.get());
    std::string block(static_cast<size_t>(width), '\0');
    // Fills up with zeros on the left: with a 2048-bit key a message of 3 bytes becomes 253 zeros
    // followed by those 3 bytes. The function returns the width it wrote, so another value means
    // failure.
    if (ssl().BN_bn2binpad(m.get(), reinterpret_cast<unsigned char*>(block.data()), width) != width) return std::nullopt;
    PkeyCtxPtr context = rsaOperation(privateKey, ssl().EVP_PKEY_sign_init, RSA_NO_PADDING);
    size_t size = 0;
    if (!context || ssl().EVP_PKEY_sign(context.get(), nullptr, &size, bytesOf(block), block.size()) != 1)
        return std::nullopt;
    std::string out(size, '\0');
    if (ssl().EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytesOf(block),
                      block.size()) != 1)
        return std::nullopt;
    out.resize(size);
    // The library returns a full modulus length. Leading zeros are dropped so that the result has
    // the same form as bignumBytes gives; a result of zero becomes an empty string.
    const size_t first = out.find_first_not_of('\0');
    return first == std::string::npos ? std::string() : out.substr(first);
}

// The counterpart of rsaRawPrivate: signature^e mod n, computed directly because it needs public
// numbers only. With n = 33, e = 3 and a signature of 4 the result is 64 mod 33 = 31, returned as
// the single byte 1F.
std::optional<std::string> rsaRawPublic(const Key& key, std::string_view signature) {
    Call call;
    if (!call) return std::nullopt;
    BIGNUM* rawModulus = nullptr;
    BIGNUM* rawExponent = nullptr;
    if (!isRsa(key) || ssl().EVP_PKEY_get_bn_param(key->pkey, OSSL_PKEY_PARAM_RSA_N, &rawModulus) != 1) return std::nullopt;
    BignumPtr modulus(rawModulus);
    if (ssl().EVP_PKEY_get_bn_param(key->pkey, OSSL_PKEY_PARAM_RSA_E, &rawExponent) != 1) return std::nullopt;
    BignumPtr exponent(rawExponent);
    BignumPtr s = bignumFrom(signature);
    BignumPtr result(ssl().BN_new());
    BnCtxPtr bn(ssl().BN_CTX_new());
    // Unlike rsaRawPrivate, which reduces its input, this refuses a signature that is not below
    // the modulus.
    if (!s || !result || !bn || ssl().BN_cmp(s.get(), modulus.get()) >= 0) return std::nullopt;
    if (ssl().BN_mod_exp(result.get(), s.get(), exponent.get(), modulus.get(), bn.get()) != 1) return std::nullopt;
    return bignumBytes(result.get());
}

std::optional<std::string> rsaDecryptPkcs1(const Key& privateKey, std::string_view cipherText) {
    Call call;
    if (!call) return std::nullopt;
    PkeyCtxPtr context = rsaOperation(privateKey, ssl().EVP_PKEY_decrypt_init, RSA_PKCS1_PADDING);
    if (!context) return std::nullopt;
    // Libraries from 3.2 on answer a bad padding with a made-up message
    // (implicit rejection) unless told not to; the callers rely on a failure
    // they can tell apart. Older ones ignore the unknown parameter (its name
    // is OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, which 3.0's headers lack).
    unsigned int implicitRejection = 0;
    // The list stores the address of `implicitRejection`, not its value, so the variable has to
    // outlive the call that applies the parameters.
    const OSSL_PARAM params[] = {
        ssl().OSSL_PARAM_construct_uint("implicit-rejection", &implicitRejection),
        ssl().OSSL_PARAM_construct_end()};
    if (ssl().EVP_PKEY_CTX_set_params(context.get(), params) != 1) return std::nullopt;
    return rsaDecrypt(context.get(), cipherText);
}

std::optional<std::string> rsaDecryptOaepSha256(const Key& privateKey, std::string_view cipherText) {
    Call call;
    if (!call) return std::nullopt;
    PkeyCtxPtr context = rsaOperation(privateKey, ssl().EVP_PKEY_decrypt_init, RSA_PKCS1_OAEP_PADDING);
    const EVP_MD* sha256 = digestOf(Hash::Sha256);
    // OAEP uses a digest in two places, for the label and inside the mask generator MGF1. Both are
    // set to SHA-256 explicitly and must match what the sender used, or decryption fails.
    if (!context || !sha256 || ssl().EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), sha256) != 1 ||
        ssl().EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), sha256) != 1)
        return std::nullopt;
    return rsaDecrypt(context.get(), cipherText);
}

// ---------------------------------------------------------------------------
// X.509 certificates
// ---------------------------------------------------------------------------

struct CertificateData {
    // Takes ownership of the certificate object and keeps its encoding beside it, so
    // certificateDer can return a reference without encoding again.
    CertificateData(X509* c, std::string d) : x509(c), der(std::move(d)) {}
    ~CertificateData() { ssl().X509_free(x509); }
    CertificateData(const CertificateData&) = delete;
    CertificateData& operator=(const CertificateData&) = delete;
    X509* x509;
    std::string der;
};

namespace {

// A certificate object the caller owns; its DER from the library when not
// given.
Certificate adoptCertificate(X509* x509, std::string der = {}) {
    // The object is taken over on all paths: when it cannot be encoded it is freed here, so the
    // caller must not touch it after the call.
    if (!x509) return nullptr;
    if (der.empty()) {
        unsigned char* encoded = nullptr;
        // Because `encoded` is null, the library allocates the buffer itself; it has to be
        // released with the library's own free function.
        const int size = ssl().i2d_X509(x509, &encoded);
        if (size <= 0) {
            ssl().X509_free(x509);
            return nullptr;
        }
        der.assign(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
        ssl().CRYPTO_free(encoded, OPENSSL_FILE, OPENSSL_LINE);
    }
    return std::make_shared<const CertificateData>(x509, std::move(der));
}

std::string formatTime(const ASN1_TIME* time) {
    // The fields are in UTC and count as struct tm does: a year of 124 and a month of 0 print as
    // 2024-01. A missing or unreadable time gives an empty text.
    struct tm fields {};
    if (!time || ssl().ASN1_TIME_to_tm(time, &fields) != 1) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

std::string objectText(const ASN1_OBJECT* object) {
    char small[128];
    const int size = ssl().OBJ_obj2txt(small, sizeof small, object, 1);
    if (size < 0) return {};
    if (static_cast<size_t>(size) < sizeof small) return std::string(small, static_cast<size_t>(size));
    std::string large(static_cast<size_t>(size) + 1, '\0');
    ssl().OBJ_obj2txt(large.data(), size + 1, object, 1);
    large.resize(static_cast<size_t>(size));
    return large;
}

// DER length octets.
void appendDerLength(std::string& out, size_t length) {
    // Lengths up to 127 take one byte. Longer ones are written as 0x80 plus the number of length
    // bytes, then those bytes with the highest first: 300 is 0x012C, so the output is 82 01 2C.
    if (length < 0x80) {
        out += static_cast<char>(length);
        return;
    }
    std::string digits;
    for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<char>(length & 0xFF));
    out += static_cast<char>(0x80 | digits.size());
    out += digits;
}

// The string types the library can convert to UTF-8. Other types, such as an octet string or a
// sequence, are kept as raw values by nameAttributes.
bool isCharacterString(int type) {
    switch (type) {
        case V_ASN1_UTF8STRING: case V_ASN1_PRINTABLESTRING: case V_ASN1_IA5STRING: case V_ASN1_T61STRING:
        case V_ASN1_BMPSTRING: case V_ASN1_UNIVERSALSTRING: case V_ASN1_NUMERICSTRING: case V_ASN1_VISIBLESTRING:
            return true;
        default:
            return false;
    }
}

// The PrintableString alphabet.
bool isPrintableChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

// Keeps the order of the name's entries and repeated attributes. The entries and values are
// borrowed from the certificate and are copied into the result; a null name gives an empty list.
std::vector<NameAttribute> nameAttributes(const X509_NAME* name) {
    std::vector<NameAttribute> out;
    const int count = name ? ssl().X509_NAME_entry_count(name) : 0;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = ssl().X509_NAME_get_entry(name, i);
        const ASN1_STRING* value = ssl().X509_NAME_ENTRY_get_data(entry);
        NameAttribute attribute;
        attribute.oid = objectText(ssl().X509_NAME_ENTRY_get_object(entry));
        const int type = ssl().ASN1_STRING_type(value);
        if (isCharacterString(type)) {
            unsigned char* utf8 = nullptr;
            const int size = ssl().ASN1_STRING_to_UTF8(&utf8, value);
            // A value that cannot be converted leaves `isText` false and is then handled below
            // like one that is not text.
            if (size >= 0) {
                attribute.isText = true;
                attribute.text.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(size));
                ssl().CRYPTO_free(utf8, OPENSSL_FILE, OPENSSL_LINE);
            }
        }
        if (attribute.isText) {
            // Re-encoded the way a name is written afresh: PrintableString
            // when every character allows it, else UTF8String.
            if (support::isValidUtf8(attribute.text)) {
                // The country "BR" fits the alphabet and becomes 13 02 42 52. A text with '@' or
                // '_' does not, and gets the tag 0C of UTF8String. The length counts bytes, not
                // characters.
                const bool printable = std::all_of(attribute.text.begin(), attribute.text.end(), isPrintableChar);
                attribute.der += static_cast<char>(printable ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING);
                appendDerLength(attribute.der, attribute.text.size());
                attribute.der += attribute.text;
            }
        } else {
            const std::string_view content(reinterpret_cast<const char*>(ssl().ASN1_STRING_get0_data(value)),
                                           static_cast<size_t>(ssl().ASN1_STRING_length(value)));
            // Constructed values are kept whole, identifier and length included.
            if (type == V_ASN1_SEQUENCE || type == V_ASN1_SET) {
                attribute.der = content;
            } else if (type > 0 && type < 31) {
                attribute.der += static_cast<char>(type);
                appendDerLength(attribute.der, content.size());
                attribute.der += content;
            }
        }
        out.push_back(std::move(attribute));
    }
    return out;
}

}  // namespace

support::Result<Certificate> readCertificate(std::string_view der) {
    Call call;
    if (!call) return support::Error("libcrypto unavailable");
    if (der.empty()) return support::Error("empty certificate");
    if (der.size() > LONG_MAX) return support::Error("certificate too large");
    const unsigned char* cursor = bytesOf(der);
    X509* x509 = ssl().d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (!x509) return support::Error(failureText("malformed certificate"));
    // The parser stops at the end of the certificate and moves the cursor there. A cursor short of
    // the end means extra bytes, which are refused so that the stored DER is exactly one
    // certificate.
    if (cursor != bytesOf(der) + der.size()) {
        ssl().X509_free(x509);
        return support::Error("trailing data after certificate");
    }
    // The input bytes are stored as they came, so a digest taken over certificateDer matches the
    // certificate as received.
    return adoptCertificate(x509, std::string(der));
}

// The certificate must not be null, and the reference is valid only while some copy of the
// Certificate lives.
const std::string& certificateDer(const Certificate& certificate) { return certificate->der; }

Key certificatePublicKey(const Certificate& certificate) {
    Call call;
    if (!call) return nullptr;
    // The library returns a reference of its own, so the Key stays usable after the certificate is
    // gone. Null also stands for a public key that cannot be read.
    return certificate ? adoptKey(ssl().X509_get_pubkey(certificate->x509)) : nullptr;
}

std::optional<CertificateFacts> certificateFacts(const Certificate& certificate) {
    Call call;
    if (!call) return std::nullopt;
    if (!certificate) return std::nullopt;
    X509* x509 = certificate->x509;
    CertificateFacts facts;
    // The encoded number starts at zero, so a version 3 certificate gives 2; a negative answer is
    // raised to 0.
    facts.version = std::max<int64_t>(0, ssl().X509_get_version(x509));
    facts.subject = nameAttributes(ssl().X509_get_subject_name(x509));
    facts.issuer = nameAttributes(ssl().X509_get_issuer_name(x509));
    facts.notBefore = formatTime(ssl().X509_get0_notBefore(x509));
    facts.notAfter = formatTime(ssl().X509_get0_notAfter(x509));
    // The serial number may be longer than any machine integer, so it goes through a big number to
    // decimal text. If either conversion fails, `serial` keeps its initial value and the other
    // facts are still returned.
    BignumPtr serial(ssl().ASN1_INTEGER_to_BN(ssl().X509_get0_serialNumber(x509), nullptr));
    if (serial) {
        if (char* decimal = ssl().BN_bn2dec(serial.get())) {
            facts.serial = decimal;
            ssl().CRYPTO_free(decimal, OPENSSL_FILE, OPENSSL_LINE);
        }
    }
    return facts;
}

// ---------------------------------------------------------------------------
// PEM and PKCS#12
// ---------------------------------------------------------------------------

std::vector<PemBlock> readPemBlocks(std::string_view text, size_t limit) {
    Call call;
    if (!call) return {};
    std::vector<PemBlock> blocks;
    if (text.size() > INT_MAX) return blocks;
    // Each candidate runs from a BEGIN line to the next line of dashes,
    // which must be its END line: a block whose END is missing or damaged
    // is passed over, and the search goes on from where it broke off, so a
    // good block after a broken one is still found and no byte is scanned
    // twice.
    size_t at = 0;
    while (blocks.size() < limit) {
        const size_t begin = text.find("-----BEGIN ", at);
        if (begin == std::string_view::npos) break;
        const size_t beginLineEnd = text.find('\n', begin);
        if (beginLineEnd == std::string_view::npos) break;
        const size_t dashes = text.find("-----", beginLineEnd);
        if (dashes == std::string_view::npos) break;
        // When two BEGIN lines follow each other, the dashes found are those of the second. Going
        // on from them, and not from behind them, lets that second line open the next candidate.
        // The position still advances, since the dashes lie after the BEGIN line.
        if (text.compare(dashes, 9, "-----END ") != 0) {
            at = dashes;
            continue;
        }
        const size_t endLineEnd = text.find('\n', dashes);
        // A last block without a line break at its end is still complete, so the candidate then
        // runs to the end of the text.
        const size_t stop = endLineEnd == std::string_view::npos ? text.size() : endLineEnd + 1;
        at = stop;
        const std::string_view candidate = text.substr(begin, stop - begin);
        BioPtr bio(ssl().BIO_new_mem_buf(candidate.data(), static_cast<int>(candidate.size())));
        char* name = nullptr;
        char* headers = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        // A failed block is skipped, not reported. Its error is cleared at once, so that a long
        // text with many bad blocks does not fill the queue.
        if (!bio || ssl().PEM_read_bio(bio.get(), &name, &headers, &data, &size) != 1) {
            ssl().ERR_clear_error();
            continue;
        }
        // The label, headers and data are copied into the block, because the three buffers belong
        // to the library and are freed below.
        blocks.push_back(PemBlock{name, headers ? headers : "",
                                  std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))});
        ssl().CRYPTO_free(name, OPENSSL_FILE, OPENSSL_LINE);
        ssl().CRYPTO_free(headers, OPENSSL_FILE, OPENSSL_LINE);
        ssl().CRYPTO_free(data, OPENSSL_FILE, OPENSSL_LINE);
    }
    return blocks;
}

std::string writePemBlock(const PemBlock& block) {
    Call call;
    if (!call) return {};
    BioPtr bio(ssl().BIO_new(ssl().BIO_s_mem()));
    if (!bio || block.der.size() > LONG_MAX ||
        ssl().PEM_write_bio(bio.get(), block.label.c_str(), block.headers.c_str(), bytesOf(block.der),
                      static_cast<long>(block.der.size())) <= 0)
        return {};
    char* data = nullptr;
    // BIO_get_mem_data is a macro over this control. The pointer leads into the BIO's own memory,
    // so the text must be copied before `bio` is destroyed. A failure gives an empty string.
    const long size = ssl().BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

support::Result<std::string> decryptLegacyPem(const PemBlock& block, std::string_view password) {
    Call call;
    if (!call) return support::Error("libcrypto unavailable");
    // The library takes the headers through a pointer that is not const, so it works on a copy and
    // the caller's block stays as it was.
    std::string headers = block.headers;
    EVP_CIPHER_INFO cipher;
    // A block without encryption headers is parsed successfully but yields no cipher; it is
    // refused here, since there would be nothing to decrypt.
    if (ssl().PEM_get_EVP_CIPHER_INFO(headers.data(), &cipher) != 1 || !cipher.cipher)
        return support::Error(failureText("unsupported encryption"));
    if (block.der.size() > LONG_MAX) return support::Error("block too large");
    std::string body = block.der;
    long size = static_cast<long>(body.size());
    auto passwordCallback = [](char* buffer, int room, int, void* user) -> int {
        const auto* pass = static_cast<const std::string_view*>(user);
        // A pass phrase longer than the library's buffer is refused with -1 and not cut short,
        // because a cut phrase would derive a different key.
        if (pass->size() > static_cast<size_t>(room)) return -1;
        std::memcpy(buffer, pass->data(), pass->size());
        return static_cast<int>(pass->size());
    };
    // Decrypts `body` in place and sets `size` to the length without the cipher's padding, which
    // is why the string is shortened afterwards. The password travels as a pointer to the view and
    // is read back in the callback.
    if (ssl().PEM_do_header(&cipher, reinterpret_cast<unsigned char*>(body.data()), &size, passwordCallback,
                      const_cast<std::string_view*>(&password)) != 1)
        return support::Error(failureText("decryption failed"));
    body.resize(static_cast<size_t>(size));
    return body;
}

std::optional<Pkcs12Contents> readPkcs12(std::string_view der, std::string_view password) {
    Call call;
    if (!call) return std::nullopt;
    if (der.empty() || der.size() > LONG_MAX) return std::nullopt;
    const unsigned char* cursor = bytesOf(der);
    Pkcs12Ptr p12(ssl().d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())));
    if (!p12) return std::nullopt;
    // PKCS12_parse expects a zero-terminated password, which a string_view does not promise; it
    // reads up to the first zero byte.
    const std::string pass(password);
    EVP_PKEY* pkey = nullptr;
    X509* leaf = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (ssl().PKCS12_parse(p12.get(), pass.c_str(), &pkey, &leaf, &chain) != 1) return std::nullopt;
    Pkcs12Contents contents;
    // The key may be null when the container holds none. A certificate belonging to the key comes
    // first in the list and the others follow, so the order tells them apart.
    contents.key = adoptKey(pkey);
    if (Certificate c = adoptCertificate(leaf)) contents.certificates.push_back(std::move(c));
    // The typed stack functions in the headers are inline wrappers around library symbols that are
    // not linked, so the generic ones are called through the table with casts. A missing chain
    // counts as empty.
    for (int i = 0, n = chain ? ssl().OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK*>(chain)) : 0; i < n; ++i) {
        if (Certificate c = adoptCertificate(static_cast<X509*>(ssl().OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK*>(chain), i)))) contents.certificates.push_back(std::move(c));
    }
    ssl().OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK*>(chain));  // the certificates now belong to `contents`
    return contents;
}

// ---------------------------------------------------------------------------
// TLS client sessions
// ---------------------------------------------------------------------------

struct TlsClient::State {
    const LibSsl* api = nullptr;
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
    ~State() {
        // The session goes before the context it was made from. The socket is not closed:
        // SSL_set_fd leaves its ownership with the caller, who must keep it open for as long as
        // the session is used.
        if (session) api->SSL_free(session);
        if (context) api->SSL_CTX_free(context);
    }
};

TlsClient::TlsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsClient::~TlsClient() = default;
TlsClient::TlsClient(TlsClient&& other) noexcept = default;
TlsClient& TlsClient::operator=(TlsClient&& other) noexcept = default;

namespace {

// Keeps SIGPIPE from the calling thread while it lives: the library writes
// to the socket with write(2), and a server that closed its end must fail
// the step, not end the process. A signal raised meanwhile is taken back.
class QuietPipe {
public:
    QuietPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        ::sigpending(&pending);
        // Remembers whether a SIGPIPE was waiting before this object existed; that one belongs to
        // someone else and must survive.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~QuietPipe() {
        sigset_t pending;
        // A signal raised meanwhile is consumed while it is still blocked, with a zero time limit
        // so the wait returns at once. After the old mask is back it would be delivered and could
        // end the process.
        if (!wasPending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            ::sigtimedwait(&pipe_, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
};

// Why a session step failed: a time-out of the socket, the peer's closing,
// or the library's reason.
std::string tlsFailure(const LibSsl& api, SSL* session, int result, std::string_view step) {
    // Saved first, because later calls may change errno and it is needed to tell a time-out from
    // another system error.
    const int savedErrno = errno;
    // SSL_get_error also looks at the thread's error queue, so it gives a true answer only if the
    // queue was empty before the failed step. Each Call leaves it that way.
    const int kind = api.SSL_get_error(session, result);
    std::string text = "tls: " + std::string(step) + ": ";
    // An expired time limit on the socket shows up as a read or write that would block, reported
    // either as a retry request or as a system error with EAGAIN.
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE ||
        (kind == SSL_ERROR_SYSCALL && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK)))
        return text + "i/o timeout";
    if (kind == SSL_ERROR_ZERO_RETURN) return text + "connection closed by peer";
    // A system error with an empty queue is explained by errno; with errno at 0 as well, the
    // stream ended without the closing message of TLS.
    if (kind == SSL_ERROR_SYSCALL && ssl().ERR_peek_last_error() == 0)
        return text + (savedErrno ? std::strerror(savedErrno) : "unexpected end of stream");
    return text + failureText("protocol error");
}

}  // namespace

support::Result<TlsClient> TlsClient::connect(int socket, const std::string& host) {
    Call call;
    const LibSsl* api = call ? sslLibrary() : nullptr;
    if (!api) return support::Error("tls: libssl unavailable");
    auto state = std::make_unique<State>();
    state->api = api;
    state->context = api->SSL_CTX_new(api->TLS_client_method());
    if (!state->context) return support::Error("tls: " + failureText("cannot make a context"));
    // Makes the handshake itself fail when the server's certificate does not verify against the
    // library's default trust store, which is loaded in the next step.
    api->SSL_CTX_set_verify(state->context, SSL_VERIFY_PEER, nullptr);
    // SSL_CTX_set_min_proto_version is a macro over this control.
    if (api->SSL_CTX_ctrl(state->context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1 ||
        api->SSL_CTX_set_default_verify_paths(state->context) != 1)
        return support::Error("tls: " + failureText("cannot set up the context"));
    state->session = api->SSL_new(state->context);
    if (!state->session || api->SSL_set_fd(state->session, socket) != 1)
        return support::Error("tls: " + failureText("cannot make a session"));
    // An address is checked against the certificate's IP entries, a name
    // against its DNS entries; only a name goes out as the server name.
    if (api->SSL_set1_host(state->session, host.c_str()) != 1)
        return support::Error("tls: invalid server name " + host);
    // Text of digits and dots alone, or with a colon in it, counts as an address. Such a host gets
    // no server name extension, since that extension carries DNS names.
    const bool isAddress = host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
    if (!isAddress)
        api->SSL_ctrl(state->session, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    QuietPipe quiet;
    const int result = api->SSL_connect(state->session);
    if (result != 1) {
        // Asked first because the general error text would hide the cause: for a certificate
        // problem, this result says exactly which check failed.
        const long verified = api->SSL_get_verify_result(state->session);
        if (verified != X509_V_OK)
            return support::Error(std::string("tls: failed to verify certificate: ") +
                                  ssl().X509_verify_cert_error_string(verified));
        return support::Error(tlsFailure(*api, state->session, result, "handshake"));
    }
    return TlsClient(std::move(state));
}

support::Result<size_t> TlsClient::read(char* buffer, size_t size) {
    Call call;
    QuietPipe quiet;
    // SSL_read counts in int, so a larger buffer is filled only in part. Callers must go by the
    // returned count in any case, as one call may give less than was asked for.
    const int want = static_cast<int>(std::min<size_t>(size, INT_MAX));
    const int got = state_->api->SSL_read(state_->session, buffer, want);
    if (got > 0) return static_cast<size_t>(got);
    // The peer's orderly closing message gives 0, the end of the stream. A connection that breaks
    // off without it is an error, so a cut reply can be told from a complete one.
    if (state_->api->SSL_get_error(state_->session, got) == SSL_ERROR_ZERO_RETURN) return size_t{0};
    return support::Error(tlsFailure(*state_->api, state_->session, got, "read"));
}

support::Status TlsClient::write(std::string_view data) {
    Call call;
    QuietPipe quiet;
    while (!data.empty()) {
        const int want = static_cast<int>(std::min<size_t>(data.size(), INT_MAX));
        const int put = state_->api->SSL_write(state_->session, data.data(), want);
        if (put <= 0) return support::Error(tlsFailure(*state_->api, state_->session, put, "write"));
        // Drops what was accepted and goes on with the rest, which covers data beyond the int
        // limit. After an error part of the data may have been sent, so the whole cannot simply be
        // written again.
        data.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

void TlsClient::close() {
    Call call;
    QuietPipe quiet;
    // Sends the closing message without waiting for the peer's answer and ignores the outcome. The
    // session stays allocated until the destructor, and the socket stays open; an object that was
    // moved from is left alone.
    if (state_ && state_->session) state_->api->SSL_shutdown(state_->session);
}

// ---------------------------------------------------------------------------
// Base64
// ---------------------------------------------------------------------------

std::string base64Encode(std::string_view bytes) {
    Call call;
    if (!call) return {};
    std::string out;
    // Whole groups of three bytes per call keep the library's int counts
    // small and leave the padding to the last piece.
    constexpr size_t kPiece = size_t{3} << 20;
    // Four characters for each started group of three bytes, plus one for the terminating zero the
    // library writes: 5 bytes need (5 + 2) / 3 * 4 + 1 = 9.
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const size_t piece = std::min(kPiece, bytes.size() - at);
        const size_t start = out.size();
        out.resize(start + (piece + 2) / 3 * 4 + 1);
        const int written = ssl().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                            bytesOf(bytes.substr(at, piece)), static_cast<int>(piece));
        // Cuts off the terminating zero, so that the next piece follows directly after the text.
        // For those 5 bytes, 8 characters remain.
        out.resize(start + static_cast<size_t>(std::max(written, 0)));
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    Call call;
    if (!call) return std::nullopt;
    if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // The two tests are independent, but the loop below still rejects a '=' in front of another
    // character: in "AB=C" the count is 1 and the '=' falls within the checked part.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    // The library's decoder skips white space at the ends and accepts '=' inside the text, so the
    // alphabet is checked here to accept strict Base64 only.
    for (size_t i = 0; i + padding < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    if (text.empty()) return out;
    const int written = ssl().EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(text),
                                        static_cast<int>(text.size()));
    if (written < 0 || static_cast<size_t>(written) != out.size()) return std::nullopt;
    // The library counts padding as zero bytes and returns three bytes per group. "TQ==" decodes
    // to 3 bytes, and removing the 2 for the padding leaves the single byte 4D.
    out.resize(out.size() - padding);
    return out;
}

}  // namespace morlac::net::openssl
