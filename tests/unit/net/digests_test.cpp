// Digest, HMAC and CRC-16 built-ins: the published vectors, the result forms
// and input decodings, and the in-band answers to bad ids and inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "net_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// FIPS 180-4 examples (SHA-224 through EVPDIGEST, which has no built-in of
// its own) and the RFC 1321 suite for MD5.
TEST(Digests, PublishedVectors) {
    struct Case {
        const char* builtin;
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA1", k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"SHA224", k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA256", k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"SHA384", "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"SHA384", k896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"SHA512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {"SHA512", k896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.builtin) == "SHA224") {
            EXPECT_EQ(hex(callText("EVPDIGEST", {str(c.input), num(4)})), c.expected) << c.input.substr(0, 20);
            continue;
        }
        EXPECT_EQ(callText(c.builtin, {str(c.input)}), c.expected) << c.builtin << " " << c.input.substr(0, 20);
        EXPECT_EQ(hex(callText(c.builtin, {str(c.input), num(1)})), c.expected) << c.builtin << " raw";
    }
}

TEST(Digests, ResultFormAndTextArguments) {
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    EXPECT_EQ(callText("MD5", {str("abc"), num(1.9)}).size(), 16u);
    EXPECT_EQ(callText("SHA512", {str("abc"), num(1)}).size(), 64u);
    for (const Value& form : {num(0), num(2), num(-1), Value(), str("x")})
        EXPECT_EQ(callText("MD5", {str("abc"), form}), abc);
    EXPECT_EQ(callText("MD5", {}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(callText("MD5", {Value()}), callText("MD5", {str("Nil")}));
    // Texts are bytes: no character set conversion.
    EXPECT_EQ(callText("SHA1", {str("\xC3\xA9\xFF")}), "bc6b49e55c6a0e188db0a75ccf9b4209875da7ce");
    EXPECT_EQ(callText("SHA256", {num(12)}), callText("SHA256", {str("12")}));
}

TEST(Digests, EvpDigestIds) {
    const size_t sizes[] = {0, 16, 0, 20, 28, 32, 48, 64, 0};
    for (int id = 0; id <= 8; ++id)
        EXPECT_EQ(callText("EVPDIGEST", {str("abc"), num(id)}).size(), sizes[id]) << "id " << id;
    EXPECT_EQ(callText("EVPDIGEST", {str("abc"), num(5.7)}), unhex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(callText("EVPDIGEST", {str("abc")}), "");
}

// RFC 2202 (HMAC-MD5, HMAC-SHA-1) and RFC 4231 (HMAC-SHA-256, HMAC-SHA-512);
// keys and messages go in as hexadecimal (decoding 3). The truncation case
// compares the published prefix.
TEST(Hmac, PublishedVectors) {
    struct Case {
        int id;
        std::string key;
        std::string message;
        const char* expected;
    };
    const std::string jefe = "Jefe";
    const std::string want = "what do ya want for nothing?";
    const std::string bigKeyMessage = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string counted = unhex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const Case cases[] = {
        {1, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {1, jefe, want, "750c783e6ab0b503eaa86e310a5db738"},
        {1, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {1, counted, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {1, std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {1, std::string(80, '\xaa'), bigKeyMessage, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {1, std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        {3, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {3, jefe, want, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {3, std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {3, counted, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {3, std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {3, std::string(80, '\xaa'), bigKeyMessage, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {3, std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {5, std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {5, jefe, want, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {5, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {5, counted, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {5, std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {5, std::string(131, '\xaa'), bigKeyMessage, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {7, std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
         "be9d914eeb61f1702e696c203a126854"},
        {7, jefe, want,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
        {7, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
         "b946a337bee8942674278859e13292fb"},
        {7, counted, std::string(50, '\xcd'),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
         "a5f19741120c4f2de2adebeb10a298dd"},
        {7, std::string(20, '\x0c'), "Test With Truncation", "415fad6271580a531d4179bc891d87a6"},
        {7, std::string(131, '\xaa'), bigKeyMessage,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
         "95e64f73f63f0aec8b915a985d786598"},
    };
    for (const Case& c : cases) {
        const std::string mac = callText("HMAC", {str(hex(c.message)), str(hex(c.key)), num(c.id), num(0), num(3), num(3)});
        EXPECT_EQ(mac.substr(0, std::string_view(c.expected).size()), c.expected) << "id " << c.id << ": " << c.message;
    }
}

TEST(Hmac, IdsFormsAndDecodings) {
    const std::string jefe = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    const std::string message = "what do ya want for nothing?";
    EXPECT_EQ(callText("HMAC", {str(message), str("Jefe"), num(5)}), jefe);
    EXPECT_EQ(hex(callText("HMAC", {str(message), str("Jefe"), num(5), num(1)})), jefe);
    for (int id : {0, 2, 4, 6, 8, -1}) EXPECT_EQ(callText("HMAC", {str(message), str("Jefe"), num(id)}), "") << id;
    EXPECT_EQ(callText("HMAC", {str(message), str("Jefe")}), "");
    // Base64 input, line breaks ignored; padding is required.
    EXPECT_EQ(callText("HMAC", {str("d2hhdCBkbyB5YSB3YW50\r\nIGZvciBub3RoaW5nPw=="), str("SmVmZQ=="), num(5), num(0), num(2), num(2)}), jefe);
    EXPECT_EQ(callText("HMAC", {str(message), str("SmVmZQ"), num(5), num(0), num(1), num(2)}), "");
    EXPECT_EQ(callText("HMAC", {str(message), str("SmVm*Q=="), num(5), num(0), num(1), num(2)}), "");
    // Odd or non-hexadecimal text fails under decoding 3; decoding 1 takes
    // the bytes as they are.
    EXPECT_EQ(callText("HMAC", {str("zz"), str("k"), num(5), num(0), num(3)}), "");
    EXPECT_EQ(callText("HMAC", {str("abc"), str("k"), num(5), num(0), num(3)}), "");
    EXPECT_EQ(callText("HMAC", {str("zz"), str("k"), num(5), num(0), num(1)}),
              callText("HMAC", {str("zz"), str("k"), num(5)}));
    EXPECT_EQ(callText("HMAC", {str("6162"), str("6B"), num(5), num(0), num(3), num(3)}),
              callText("HMAC", {str("ab"), str("k"), num(5)}));
    // An empty key is a key.
    EXPECT_EQ(callText("HMAC", {str(""), str(""), num(5)}), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// The check values of the CRC catalogue for each set, and the register's
// starting value (initial XOR final) for the empty text.
TEST(Crc16, CatalogueCheckValues) {
    struct Case {
        int id;
        double check;
        double empty;
    };
    const Case cases[] = {{2, 0xFEE8, 0},      {3, 0x4B37, 0xFFFF}, {4, 0xFEE8, 0}, {5, 0x31C3, 0},
                          {6, 0x29B1, 0xFFFF}, {7, 0xE5CC, 0x1D0F}, {8, 0x2189, 0}, {9, 0xEA82, 0xFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(call("CRCCALC", {num(c.id), str("123456789")}).asNumber(), c.check) << "id " << c.id;
        EXPECT_EQ(call("CRCCALC", {num(c.id), str("")}).asNumber(), c.empty) << "id " << c.id;
    }
    for (const Value& id : {num(0), num(1), num(10), Value(), num(-3)})
        EXPECT_EQ(call("CRCCALC", {id, str("123456789")}).asNumber(), 0);
    EXPECT_EQ(call("CRCCALC", {num(8.9), str("123456789")}).asNumber(), 0x2189);
}

TEST(Md5File, WholeFileOrEmptyText) {
    const std::string path = fixture("rsa.der");
    EXPECT_EQ(callText("MD5FILE", {str(path)}), callText("MD5", {str(fixtureBytes("rsa.der"))}));
    EXPECT_EQ(callText("MD5FILE", {str(path), num(1)}).size(), 16u);
    const std::string empty = (std::filesystem::temp_directory_path() / ("morlac_md5file_empty-" + std::to_string(::getpid()))).string();
    { std::ofstream touch(empty); }
    EXPECT_EQ(callText("MD5FILE", {str(empty)}), "d41d8cd98f00b204e9800998ecf8427e");
    std::filesystem::remove(empty);
    EXPECT_EQ(callText("MD5FILE", {str(fixture("missing.bin"))}), "");
    EXPECT_EQ(callText("MD5FILE", {str(MORLAC_NET_FIXTURES)}), "");
    EXPECT_EQ(callText("MD5FILE", {}), "");
    EXPECT_EQ(callText("MD5FILE", {str(path + std::string(1, '\0') + "x")}), "");
}

}  // namespace
}  // namespace morlac::vm::testing
