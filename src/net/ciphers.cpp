// Symmetric cipher and scrambler built-ins: AESENCRYPT and AESDECRYPT (AES-CBC with PKCS#7 padding and status codes), ARC4 and RC4CRYPT, WEBENCRIPT and EMBARALHA.
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/crypto_conventions.h"
#include "net/families.h"

namespace morlac::net {

using openssl::AesCbc;
using runtime::Value;

namespace {

// ---------------------------------------------------------------------------
// AES
// ---------------------------------------------------------------------------

// One numbering for both AES built-ins; 4 is never answered.
enum AesStatus : int {
    kAesOk = 0,
    kBadKeySize = 1,
    kBadKeyLength = 2,
    kBadIv = 3,
    kNoRandomKey = 5,
    kNoRandomIv = 6,
    kEmptyCipherText = 7,
    kCipherSetup = 8,
    kBadCipherText = 9,
};

// Key length of the size selector: 0 AES-128, 1 AES-192, 2 AES-256.
std::optional<size_t> aesKeyLength(int64_t selector) {
    if (selector < 0 || selector > 2) return std::nullopt;
    return static_cast<size_t>(16 + 8 * selector);
}

// {status, "", ...}: a failure's answer, every text element empty.
Value aesFailure(AesStatus status, size_t elements) {
    std::vector<Value> out(elements, runtime::newString(""));
    out[0] = Value::number(status);
    return runtime::newArray(std::move(out));
}

// A fresh string value of `size` bytes for a cipher to write into.
// OPTIMIZATION: a large answer is fresh memory that the cipher's writes
// fault in page by page; asking for huge pages first (where the kernel
// gives them on request) cuts the faults of a 200 MB answer by 500 times,
// which otherwise cost about as much as the cipher itself.
runtime::Ref<runtime::StringData> newBytes(size_t size) {
    auto bytes = runtime::StringData::allocate(size, size);
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size >= 4 * kHugePage) {
        const auto start = reinterpret_cast<uintptr_t>(bytes->mutableData());
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t last = (start + size) & ~(kHugePage - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return bytes;
}

// AESENCRYPT(size, plain text, pass phrase, key, IV) -> {status, cipher text,
// key, IV}. A pass phrase wins over a key: its SHA-256 digest, cut to the
// key length, is the key. Without either a random key is drawn, and without
// an IV a random IV.
Answer aesEncrypt(VM&, Args args) {
    auto keyLength = aesKeyLength(selectorArg(args, 0));
    if (!keyLength) return aesFailure(kBadKeySize, 4);
    TextArg plain(args, 1, "");
    const std::string passPhrase = cryptoArgString(args, 2);
    std::string key = cryptoArgString(args, 3);
    std::string iv = cryptoArgString(args, 4);

    if (!passPhrase.empty()) {
        auto digest = openssl::digest(openssl::Hash::Sha256, passPhrase);
        if (!digest) return aesFailure(kCipherSetup, 4);
        key = digest->substr(0, *keyLength);
    } else if (!key.empty()) {
        if (key.size() != *keyLength) return aesFailure(kBadKeyLength, 4);
    } else {
        auto drawn = openssl::randomBytes(*keyLength);
        if (!drawn) return aesFailure(kNoRandomKey, 4);
        key = std::move(*drawn);
    }
    if (!iv.empty()) {
        if (iv.size() != AesCbc::kBlock) return aesFailure(kBadIv, 4);
    } else {
        auto drawn = openssl::randomBytes(AesCbc::kBlock);
        if (!drawn) return aesFailure(kNoRandomIv, 4);
        iv = std::move(*drawn);
    }
    auto cipher = AesCbc::start(true, key, iv);
    if (!cipher) return aesFailure(kCipherSetup, 4);

    // PKCS#7: 1 to 16 bytes of the pad length; a whole block when the text
    // fills its last one. The whole blocks of the text are enciphered where
    // they lie, the padded last block from a copy.
    // NOTE: the largest text gains up to one block beyond the string limit.
    const std::string_view text = plain.view();
    const size_t whole = text.size() - text.size() % AesCbc::kBlock;
    const size_t pad = AesCbc::kBlock - text.size() % AesCbc::kBlock;
    std::array<char, AesCbc::kBlock> last;
    std::memcpy(last.data(), text.data() + whole, text.size() - whole);
    std::memset(last.data() + (text.size() - whole), static_cast<int>(pad), pad);
    auto out = newBytes(whole + AesCbc::kBlock);
    if (!cipher->update(text.data(), whole, out->mutableData()) ||
        !cipher->update(last.data(), AesCbc::kBlock, out->mutableData() + whole))
        return aesFailure(kCipherSetup, 4);
    return runtime::newArray({Value::number(kAesOk), Value(std::move(out)), runtime::newString(key),
                              runtime::newString(iv)});
}

// AESDECRYPT(size, cipher text, key, IV) -> {status, plain text}. Only a raw
// key is taken: an AESENCRYPT pass phrase comes back as its key.
Answer aesDecrypt(VM&, Args args) {
    auto keyLength = aesKeyLength(selectorArg(args, 0));
    if (!keyLength) return aesFailure(kBadKeySize, 2);
    TextArg cipherText(args, 1, "");
    const std::string key = cryptoArgString(args, 2);
    const std::string iv = cryptoArgString(args, 3);
    const std::string_view data = cipherText.view();
    if (data.empty()) return aesFailure(kEmptyCipherText, 2);
    if (key.size() != *keyLength) return aesFailure(kBadKeyLength, 2);
    if (iv.size() != AesCbc::kBlock) return aesFailure(kBadIv, 2);
    auto cipher = AesCbc::start(false, key, iv);
    if (!cipher) return aesFailure(kCipherSetup, 2);
    if (data.size() % AesCbc::kBlock != 0) return aesFailure(kBadCipherText, 2);

    // The last block is deciphered first (its chaining value is the block
    // before it, or the IV), so the padding is known before the answer's
    // string is made and the rest is deciphered straight into it.
    const size_t front = data.size() - AesCbc::kBlock;
    const std::string_view chain = front == 0 ? std::string_view(iv) : data.substr(front - AesCbc::kBlock, AesCbc::kBlock);
    auto lastCipher = AesCbc::start(false, key, chain);
    std::array<char, AesCbc::kBlock> last;
    if (!lastCipher || !lastCipher->update(data.data() + front, AesCbc::kBlock, last.data()))
        return aesFailure(kCipherSetup, 2);
    // pkcs7Unpad: the last byte n is 1 to 16 and the last n bytes all equal n.
    const auto pad = static_cast<uint8_t>(last.back());
    if (pad < 1 || pad > AesCbc::kBlock) return aesFailure(kBadCipherText, 2);
    for (size_t i = AesCbc::kBlock - pad; i < AesCbc::kBlock; ++i)
        if (static_cast<uint8_t>(last[i]) != pad) return aesFailure(kBadCipherText, 2);

    auto out = newBytes(data.size() - pad);
    if (!cipher->update(data.data(), front, out->mutableData())) return aesFailure(kCipherSetup, 2);
    std::memcpy(out->mutableData() + front, last.data(), AesCbc::kBlock - pad);
    return runtime::newArray({Value::number(kAesOk), Value(std::move(out))});
}

// ---------------------------------------------------------------------------
// RC4
// ---------------------------------------------------------------------------

// rc4Crypt: the RC4 stream over the data; an empty key leaves the data as it
// is. Enciphering and deciphering are the same operation.
std::string rc4Crypt(std::string_view key, std::string_view data) {
    std::string out(data);
    if (key.empty()) return out;
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0;
    uint8_t b = 0;
    for (char& c : out) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        c = static_cast<char>(static_cast<uint8_t>(c) ^ s[static_cast<uint8_t>(s[a] + s[b])]);
    }
    return out;
}

// ARC4(data, key): upper-case hexadecimal pairs joined by "-".
Answer arc4(VM&, Args args) {
    TextArg data(args, 0, "");
    TextArg key(args, 1, "");
    if (!fitsString(data.size() * 3)) return runtime::newString("");
    return runtime::newString(hexEncode(rc4Crypt(key.view(), data.view()), true, "-"));
}

// RC4CRYPT(data, key, hexadecimal output, hexadecimal input). The output
// flag is on when absent; a present one counts by its truth, so an explicit
// Nil asks for raw bytes. Input that is not hexadecimal answers Nil.
Answer rc4CryptBuiltin(VM&, Args args) {
    TextArg dataText(args, 0, "");
    TextArg key(args, 1, "");
    const bool hexOutput = args.size() > 2 ? args[2].isTruthy() : true;
    std::string data;
    if (boolArg(args, 3)) {
        auto decoded = hexDecode(dataText.view());
        if (!decoded) return Value();
        data = std::move(*decoded);
    } else {
        data = dataText.view();
    }
    std::string out = rc4Crypt(key.view(), data);
    if (!hexOutput) return runtime::newString(out);
    if (!fitsString(out.size() * 2)) return Value();
    return runtime::newString(hexEncode(out, true));
}

// ---------------------------------------------------------------------------
// Scramblers
// ---------------------------------------------------------------------------

// The repeating XOR key of WEBENCRIPT: a fixed setting (21 lower-case
// letters and hyphens), the same both ways.
constexpr std::string_view kScrambleKey = "morlac-xor-scrambling";
static_assert(kScrambleKey.size() == 21);

void xorWithScrambleKey(std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kScrambleKey[i % kScrambleKey.size()]);
}

// WEBENCRIPT(text, decode): the text XORed with the key, in Base64; with
// the decode flag the reverse (text that is not Base64 gives the empty text).
Answer webEncript(VM&, Args args) {
    TextArg text(args, 0, "");
    if (boolArg(args, 1)) {
        auto decoded = base64Decode(text.view());
        if (!decoded) return runtime::newString("");
        xorWithScrambleKey(*decoded);
        return runtime::newString(*decoded);
    }
    if (!fitsString((text.size() + 2) / 3 * 4)) return runtime::newString("");
    std::string bytes(text.view());
    xorWithScrambleKey(bytes);
    return runtime::newString(base64Encode(bytes));
}

// EMBARALHA(text, mode): the order last, first, second-to-last, second, ...,
// with the middle byte last for an odd length. Mode 1 puts each byte back
// where that order took it from.
Answer embaralha(VM&, Args args) {
    TextArg text(args, 0, "");
    const bool unscramble = selectorArg(args, 1) == 1;
    const std::string_view in = text.view();
    std::string out(in.size(), '\0');
    size_t k = 0;
    auto place = [&](size_t position) {
        if (unscramble) {
            out[position] = in[k++];
        } else {
            out[k++] = in[position];
        }
    };
    if (!in.empty()) {
        size_t low = 0;
        size_t high = in.size() - 1;
        for (; low < high; ++low, --high) {
            place(high);
            place(low);
        }
        if (low == high) place(low);
    }
    return runtime::newString(out);
}

}  // namespace

constexpr NativeEntry kCipherEntries[] = {
    {"AESENCRYPT", aesEncrypt},
    {"AESDECRYPT", aesDecrypt},
    {"ARC4", arc4},
    {"RC4CRYPT", rc4CryptBuiltin},
    {"WEBENCRIPT", webEncript},
    {"EMBARALHA", embaralha},
};

constinit const NativeFamily kCipherFamily{"net/ciphers.cpp", kCipherEntries};

}  // namespace morlac::net
