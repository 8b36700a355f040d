// AES, RC4 and scrambler built-ins: the published vectors, the key and IV
// rules with their status codes, and the round trips.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// Reads the status code, the first element of an AES answer. An answer without elements gives -1,
// which no case here expects, so it cannot pass for a real code.
double status(const Value& answer) {
    auto e = elements(answer);
    return e.empty() ? -1 : e[0].asNumber();
}

// The marker for a missing element differs from the empty text, which is what the elements after a
// failed status hold.
std::string element(const Value& answer, size_t i) {
    auto e = elements(answer);
    return i < e.size() ? text(e[i]) : "<missing>";
}

// NIST SP 800-38A, F.2.1, F.2.3 and F.2.5: the four blocks enciphered with
// the given key and IV; the built-in pads, so a fifth block (a whole block
// of padding) follows, and deciphering gives the four blocks back.
TEST(Aes, Sp80038aCbcVectors) {
    const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = unhex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        int selector;
        const char* key;
        const char* cipher;
    };
    // Selectors 0, 1 and 2 go with keys of 16, 24 and 32 bytes.
    const Case cases[] = {
        {0, "2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {1, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {2, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case& c : cases) {
        const std::string key = unhex(c.key);
        // The third argument is a pass phrase, Nil here so that the given key counts. AESDECRYPT
        // has no such place: its key follows the cipher text directly.
        Value sealed = call("AESENCRYPT", {num(c.selector), str(plain), Value(), str(key), str(iv)});
        ASSERT_EQ(status(sealed), 0) << c.selector;
        const std::string cipher = element(sealed, 1);
        // 64 bytes of plain text fill four blocks, and the padding block makes 80. The comparison
        // stops at 64 since the vectors do not include that last block.
        EXPECT_EQ(cipher.size(), 80u);
        EXPECT_EQ(hex(cipher.substr(0, 64)), c.cipher) << c.selector;
        // A successful answer hands back the key and the IV it used, which is how a caller learns
        // the random ones.
        EXPECT_EQ(element(sealed, 2), key);
        EXPECT_EQ(element(sealed, 3), iv);
        Value opened = call("AESDECRYPT", {num(c.selector), str(cipher), str(key), str(iv)});
        EXPECT_EQ(status(opened), 0);
        EXPECT_EQ(element(opened, 1), plain);
    }
}

// Without key or IV the built-in makes both, and the answer alone is enough to decipher. The three
// bytes of "abc" pad to one block of 16.
TEST(Aes, RandomKeyAndIvRoundTrip) {
    Value sealed = call("AESENCRYPT", {num(0), str("abc")});
    ASSERT_EQ(status(sealed), 0);
    EXPECT_EQ(elements(sealed).size(), 4u);
    EXPECT_EQ(element(sealed, 1).size(), 16u);
    EXPECT_EQ(element(sealed, 2).size(), 16u);
    EXPECT_EQ(element(sealed, 3).size(), 16u);
    Value opened = call("AESDECRYPT", {num(0), str(element(sealed, 1)), str(element(sealed, 2)), str(element(sealed, 3))});
    EXPECT_EQ(status(opened), 0);
    EXPECT_EQ(element(opened, 1), "abc");
    // Fresh keys and IVs each call.
    std::set<std::string> keys, ivs;
    // Sets drop duplicates, so a size of 8 afterwards means that no two calls shared a key or an
    // IV.
    for (int i = 0; i < 8; ++i) {
        Value again = call("AESENCRYPT", {num(2), str("abc")});
        keys.insert(element(again, 2));
        ivs.insert(element(again, 3));
        EXPECT_EQ(element(again, 2).size(), 32u);
    }
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_EQ(ivs.size(), 8u);
}

// Shorter keys are the beginning of the same digest: 16 bytes for selector 0, 24 for selector 1,
// all 32 for selector 2.
TEST(Aes, PassPhraseKeyIsItsSha256) {
    const std::string digest = unhex("2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411");  // "secret"
    Value full = call("AESENCRYPT", {num(2), str("text"), str("secret")});
    EXPECT_EQ(status(full), 0);
    EXPECT_EQ(element(full, 2), digest);
    Value shortKey = call("AESENCRYPT", {num(0), str("text"), str("secret")});
    EXPECT_EQ(element(shortKey, 2), digest.substr(0, 16));
    EXPECT_EQ(element(call("AESENCRYPT", {num(1), str("text"), str("secret")}), 2), digest.substr(0, 24));
    // The pass phrase wins over a key of the wrong length; the IV differs
    // unless given.
    Value withKey = call("AESENCRYPT", {num(0), str("text"), str("secret"), str(std::string(15, 'k'))});
    EXPECT_EQ(status(withKey), 0);
    EXPECT_EQ(element(withKey, 2), digest.substr(0, 16));
    EXPECT_NE(element(shortKey, 3), element(withKey, 3));
    const std::string iv(16, 'v');
    // With pass phrase and IV both fixed nothing random is left, so two calls give the same cipher
    // text.
    EXPECT_EQ(element(call("AESENCRYPT", {num(0), str("text"), str("secret"), Value(), str(iv)}), 1),
              element(call("AESENCRYPT", {num(0), str("text"), str("secret"), Value(), str(iv)}), 1));
}

TEST(Aes, PaddingLengths) {
    const std::string key(16, 'k'), iv(16, 'i');
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 100}) {
        const std::string plain(n, 'p');
        // An empty pass phrase counts as none. If it were hashed into a key, deciphering with the
        // given key would not return the plain text.
        Value sealed = call("AESENCRYPT", {num(0), str(plain), str(""), str(key), str(iv)});
        // Padding adds at least one byte, so a full block grows by another: 0 and 15 bytes give
        // 16, 16 bytes give 32, 100 bytes give 112.
        EXPECT_EQ(element(sealed, 1).size(), (n / 16 + 1) * 16) << n;
        Value opened = call("AESDECRYPT", {num(0), str(element(sealed, 1)), str(key), str(iv)});
        EXPECT_EQ(status(opened), 0) << n;
        EXPECT_EQ(element(opened, 1), plain) << n;
    }
}

TEST(Aes, StatusCodes) {
    const std::string key(16, 'k'), iv(16, 'i');
    struct Case {
        const char* what;
        Value answer;
        double status;
        size_t size;
    };
    // One valid block, so the decipher cases below fail for the reason they name and not for their
    // input.
    const std::string sealed = element(call("AESENCRYPT", {num(0), str("data"), Value(), str(key), str(iv)}), 1);
    // The size column holds the shape of a failure: four elements when enciphering and two when
    // deciphering, as on success. Empty cipher text has its own status, 7, while a length that is
    // no multiple of 16 shares 9 with bad padding. A Nil IV counts as an absent one.
    const Case cases[] = {
        {"encrypt selector 3", call("AESENCRYPT", {num(3), str("x")}), 1, 4},
        {"encrypt selector -1", call("AESENCRYPT", {num(-1), str("x")}), 1, 4},
        {"encrypt key of 15 bytes", call("AESENCRYPT", {num(0), str("x"), Value(), str(std::string(15, 'k'))}), 2, 4},
        {"encrypt 32-byte key for AES-128", call("AESENCRYPT", {num(0), str("x"), str(""), str(std::string(32, 'k'))}), 2, 4},
        {"encrypt IV of 15 bytes", call("AESENCRYPT", {num(0), str("x"), Value(), str(key), str(std::string(15, 'i'))}), 3, 4},
        {"decrypt selector -1", call("AESDECRYPT", {num(-1), str(sealed), str(key), str(iv)}), 1, 2},
        {"decrypt empty", call("AESDECRYPT", {num(0), str(""), str(key), str(iv)}), 7, 2},
        {"decrypt no key", call("AESDECRYPT", {num(0), str(sealed)}), 2, 2},
        {"decrypt 24-byte key for AES-128", call("AESDECRYPT", {num(0), str(sealed), str(std::string(24, 'k')), str(iv)}), 2, 2},
        {"decrypt no IV", call("AESDECRYPT", {num(0), str(sealed), str(key)}), 3, 2},
        {"decrypt Nil IV", call("AESDECRYPT", {num(0), str(sealed), str(key), Value()}), 3, 2},
        {"decrypt 20 bytes", call("AESDECRYPT", {num(0), str(std::string(20, 'c')), str(key), str(iv)}), 9, 2},
        {"decrypt bad padding", call("AESDECRYPT", {num(0), str(sealed + std::string(16, 'c')), str(key), str(iv)}), 9, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status(c.answer), c.status) << c.what;
        auto e = elements(c.answer);
        EXPECT_EQ(e.size(), c.size) << c.what;
        // Starts at 1 to pass over the status; the remaining elements must be empty, so a refused
        // key or IV is not handed back.
        for (size_t i = 1; i < e.size(); ++i) EXPECT_EQ(text(e[i]), "") << c.what;
    }
    // A wrong key mostly breaks the padding (status 9), else it answers
    // wrong bytes; it never answers the plain text.
    Value wrong = call("AESDECRYPT", {num(0), str(sealed), str(std::string(16, 'K')), str(iv)});
    // Padding can look valid by chance, for instance when the last deciphered byte happens to be
    // 01, so status 0 alone does not prove that the key was right.
    EXPECT_TRUE(status(wrong) == 9 || (status(wrong) == 0 && element(wrong, 1) != "data"));
}

// RFC 6229: the key stream (the cipher of zero bytes) at offsets 0, 16,
// 240, 256 and 4096 for 40-, 128- and 256-bit keys.
TEST(Rc4, Rfc6229KeyStreams) {
    struct Case {
        const char* key;
        size_t offset;
        const char* stream;
    };
    const char* k40 = "0102030405";
    const char* k128 = "0102030405060708090a0b0c0d0e0f10";
    const char* k256 = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
    const Case cases[] = {
        {k40, 0, "b2396305f03dc027ccc3524a0a1118a8"},    {k40, 16, "6982944f18fc82d589c403a47a0d0919"},
        {k40, 240, "28cb1132c96ce286421dcaadb8b69eae"},  {k40, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {k40, 4096, "ff25b58995996707e51fbdf08b34d875"}, {k128, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {k128, 16, "5248c4959014126a6e8a84f11d1a9e1c"},  {k128, 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {k256, 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},   {k256, 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    };
    // 4112 is the largest offset, 4096, plus the 16 bytes compared there. RC4 combines data and
    // key stream by XOR, so zero bytes bring out the stream itself.
    const std::string zeros(4112, '\0');
    for (const Case& c : cases) {
        // False as the third argument asks for raw bytes instead of hex text.
        const std::string stream = callText("RC4CRYPT", {str(zeros), str(unhex(c.key)), logical(false)});
        // Stops before substr, which throws when the offset lies beyond the end.
        ASSERT_EQ(stream.size(), zeros.size());
        EXPECT_EQ(hex(stream.substr(c.offset, 16)), c.stream) << c.key << " @" << c.offset;
    }
}

TEST(Rc4, OutputForms) {
    // ARC4 writes upper-case hex pairs joined by dashes.
    EXPECT_EQ(callText("ARC4", {str("Plaintext"), str("Key")}), "BB-F3-16-E8-D9-40-AF-0A-D3");
    EXPECT_EQ(callText("ARC4", {str(""), str("Key")}), "");
    EXPECT_EQ(callText("ARC4", {str("\x0a\xff\x3c"), str("")}), "0A-FF-3C");
    // Left out, the third argument means hex, the same as true. An explicit Nil is not the same as
    // leaving it out: it gives raw bytes, like false.
    EXPECT_EQ(callText("RC4CRYPT", {str("Plaintext"), str("Key")}), "BBF316E8D940AF0AD3");
    EXPECT_EQ(callText("RC4CRYPT", {str("Plaintext"), str("Key"), logical(true)}), "BBF316E8D940AF0AD3");
    EXPECT_EQ(hex(callText("RC4CRYPT", {str("Plaintext"), str("Key"), Value()})), "bbf316e8d940af0ad3");
    // True as the fourth argument says that the input is hex, in either case. Since RC4 is its own
    // inverse, the same call and key bring the plain text back.
    EXPECT_EQ(callText("RC4CRYPT", {str("BBF316E8D940AF0AD3"), str("Key"), logical(false), logical(true)}), "Plaintext");
    EXPECT_EQ(callText("RC4CRYPT", {str("bbf316e8d940af0ad3"), str("Key"), logical(false), logical(true)}), "Plaintext");
    // Hex input of odd length or with other characters gives Nil, not a partial result.
    EXPECT_EQ(callText("RC4CRYPT", {str("BBF"), str("Key"), logical(false), logical(true)}), "<Nil>");
    EXPECT_EQ(callText("RC4CRYPT", {str("zz"), str("Key"), logical(true), logical(true)}), "<Nil>");
    // An empty key leaves the data as it is, here and in the ARC4 case above.
    EXPECT_EQ(callText("RC4CRYPT", {str("data"), str(""), logical(false)}), "data");
}

TEST(Scramblers, WebEncriptRoundTrips) {
    for (const std::string& s : {std::string(""), std::string("a"), std::string("hello world"), std::string(100, '\xfe')}) {
        const std::string scrambled = callText("WEBENCRIPT", {str(s)});
        // The length is that of padded base64, 4 characters for every 3 bytes begun: 1 byte gives
        // 4, 11 give 16, 100 give 136.
        EXPECT_EQ(scrambled.size(), (s.size() + 2) / 3 * 4);
        EXPECT_EQ(callText("WEBENCRIPT", {str(scrambled), logical(true)}), s);
    }
    EXPECT_NE(callText("WEBENCRIPT", {str("hello")}), callText("ENCODE64", {str("hello")}));
    // Input that cannot be unscrambled gives the empty text and not Nil, so a caller cannot tell
    // it from scrambled empty text. "aGk" fails on its length, which is no multiple of 4.
    EXPECT_EQ(callText("WEBENCRIPT", {str("not base64!"), logical(true)}), "");
    EXPECT_EQ(callText("WEBENCRIPT", {str("aGk"), logical(true)}), "");
}

TEST(Scramblers, EmbaralhaOrder) {
    // The order takes characters from the two ends in turn, last one first: E, A, D, B, and the
    // middle C at the end.
    EXPECT_EQ(callText("EMBARALHA", {str("ABCDE")}), "EADBC");
    EXPECT_EQ(callText("EMBARALHA", {str("ABCDEF")}), "FAEBDC");
    // Mode 2 scrambles like the call without a mode; mode 1 restores the order.
    EXPECT_EQ(callText("EMBARALHA", {str("ABCDEF"), num(2)}), "FAEBDC");
    EXPECT_EQ(callText("EMBARALHA", {str("EADBC"), num(1)}), "ABCDE");
    EXPECT_EQ(callText("EMBARALHA", {str("")}), "");
    EXPECT_EQ(callText("EMBARALHA", {str("x")}), "x");
    std::string s;
    // Covers lengths 0 to 39, odd and even, because the text grows by one letter after each check.
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(callText("EMBARALHA", {str(callText("EMBARALHA", {str(s)})), num(1)}), s) << n;
        s += static_cast<char>('a' + n % 26);
    }
}

}  // namespace
}  // namespace morlac::vm::testing
