// Floors of the crypto benchmark: what the built-ins must do at the least,
// through the EVP API alone.
//   crypto_floor rsa KEY.pem COUNT   reads the PEM key file and the key, hashes
//                                    the content and signs it (PKCS#1 v1.5,
//                                    SHA-256) once per signature; prints
//                                    signatures per second
//   crypto_floor aes BYTES ROUNDS    AES-128-CBC over BYTES into a freshly
//                                    allocated buffer each round, as a built-in
//                                    answers a new string; prints the best
//                                    encrypt and decrypt MB/s
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int rsa(const char* path, long count) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string pem = text.str();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!key) return 1;
        const std::string content = "content " + std::to_string(i);
        unsigned char digest[32];
        EVP_Digest(content.data(), content.size(), digest, nullptr, EVP_sha256(), nullptr);
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        unsigned char signature[512];
        size_t size = sizeof signature;
        if (EVP_PKEY_sign_init(context) != 1 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) != 1 ||
            EVP_PKEY_sign(context, signature, &size, digest, sizeof digest) != 1)
            return 1;
        EVP_PKEY_CTX_free(context);
        EVP_PKEY_free(key);
    }
    std::printf("%.1f\n", count / secondsSince(start));
    return 0;
}

// One pass of AES-128-CBC (no padding) from `in` into a new buffer; the
// seconds it took, the buffer's allocation and first touch included.
double aesPass(bool encrypt, const unsigned char* in, size_t size, Buffer& out) {
    static const unsigned char key[16] = {'k'}, iv[16] = {'i'};
    const auto start = std::chrono::steady_clock::now();
    out.reset(static_cast<unsigned char*>(std::malloc(size)));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(context, 0);
    int written = 0;
    EVP_CipherUpdate(context, out.get(), &written, in, static_cast<int>(size));
    EVP_CIPHER_CTX_free(context);
    return secondsSince(start);
}

int aes(size_t size, int rounds) {
    size -= size % 16;
    Buffer plain(static_cast<unsigned char*>(std::malloc(size)));
    std::memset(plain.get(), 'p', size);
    Buffer sealed, opened;
    double encrypt = 1e9, decrypt = 1e9;
    for (int round = 0; round < rounds; ++round) {
        encrypt = std::min(encrypt, aesPass(true, plain.get(), size, sealed));
        decrypt = std::min(decrypt, aesPass(false, sealed.get(), size, opened));
    }
    std::printf("%.1f %.1f\n", size / 1e6 / encrypt, size / 1e6 / decrypt);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "rsa") == 0) return rsa(argv[2], std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "aes") == 0) return aes(std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: crypto_floor rsa KEY.pem COUNT | crypto_floor aes BYTES ROUNDS\n");
    return 2;
}
