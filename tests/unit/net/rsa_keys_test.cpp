// RSA built-ins: key loading from PEM text and files in every form, the
// decryption fallback, signatures by hash id and mode, key files written,
// and the fixed answers of the HSM family.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "net_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

std::string modulusOf(const std::string& key, bool publicFlag = false, const char* pass = nullptr) {
    if (!pass) return callText("RSAMODULUS", {str(key), logical(publicFlag)});
    return callText("RSAMODULUS", {str(key), logical(publicFlag), str(pass)});
}

class RsaKeys : public ::testing::Test {
protected:
    const std::string modulus_ = modulusOf(fixture("rsa.pem"));
};

TEST_F(RsaKeys, ModulusAndExponentFromEveryKeyForm) {
    ASSERT_EQ(modulus_.size(), 256u);
    EXPECT_NE(static_cast<unsigned char>(modulus_[0]), 0);
    EXPECT_EQ(callText("RSAEXPONENT", {str(fixture("rsa.pem"))}), std::string("\x01\x00\x01", 3));
    // PEM text and a path to the same text read alike.
    EXPECT_EQ(modulusOf(fixtureBytes("rsa.pem")), modulus_);
    EXPECT_EQ(modulusOf(fixture("rsa_pkcs8.pem")), modulus_);
    EXPECT_EQ(modulusOf(fixture("rsa_legacy_encrypted.pem"), false, "secret"), modulus_);
    // Public forms need the public flag; a private key also answers with it.
    for (const char* name : {"rsa_public.pem", "rsa_public_pkcs1.pem", "self.pem"}) {
        EXPECT_EQ(modulusOf(fixture(name)), "<Nil>") << name;
        EXPECT_EQ(modulusOf(fixture(name), true), modulus_) << name;
    }
    EXPECT_EQ(modulusOf(fixture("rsa.pem"), true), modulus_);
    EXPECT_EQ(callText("RSAEXPONENT", {str(fixture("rsa_public.pem")), logical(true)}), std::string("\x01\x00\x01", 3));
}

TEST_F(RsaKeys, UnusableKeysAnswerNil) {
    const char* cases[][2] = {
        {"rsa_legacy_encrypted.pem", ""},   // no pass phrase
        {"rsa_legacy_encrypted.pem", "x"},  // wrong pass phrase
        {"rsa_pkcs8_encrypted.pem", "secret"},
        {"ec.pem", ""},
        {"ec_pkcs8.pem", ""},
        {"ed25519.pem", ""},
        {"rsa.der", ""},  // only the RSA file writer reads DER
        {"missing.pem", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modulusOf(fixture(c[0]), false, c[1]), "<Nil>") << c[0];
        EXPECT_EQ(modulusOf(fixture(c[0]), true, c[1]), "<Nil>") << c[0];
        EXPECT_EQ(callText("RSAEXPONENT", {str(fixture(c[0])), logical(false), str(c[1])}), "<Nil>") << c[0];
    }
    EXPECT_EQ(modulusOf(""), "<Nil>");
    EXPECT_EQ(modulusOf("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n"), "<Nil>");
}

TEST_F(RsaKeys, DecryptRsaPkcs1ThenOaep) {
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixture("rsa.pem")), str(fixtureBytes("pkcs1_cipher.bin"))}), "pkcs1 secret");
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixtureBytes("rsa_pkcs8.pem")), str(fixtureBytes("oaep_cipher.bin"))}),
              "oaep secret");
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixture("rsa_legacy_encrypted.pem")), str(fixtureBytes("pkcs1_cipher.bin"))}),
              "<Nil>");
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixture("rsa.pem")), str("short")}), "<Nil>");
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixture("rsa.pem"))}), "<Nil>");
}

// A cipher text whose PKCS#1 v1.5 block is malformed must be refused, not
// answered with a synthetic message (the implicit rejection that newer
// OpenSSL releases apply by default), and OAEP refuses it too.
TEST_F(RsaKeys, DecryptRsaRefusesABadPkcs1Block) {
    EXPECT_EQ(callText("DECRYPTRSA", {str(fixture("rsa.pem")), str(fixtureBytes("bad_padding_cipher.bin"))}), "<Nil>");
}

TEST_F(RsaKeys, SignaturesByHashIdAndMode) {
    const std::string key = fixture("rsa.pem");
    auto sign = [&](const std::string& content, double id, double mode) {
        return callText("PRIVSIGNRSA", {str(key), str(content), num(id), str(""), Value(), num(mode)});
    };
    auto verify = [&](const std::string& keyText, const std::string& content, double id, const std::string& signature,
                      double mode) {
        Value v = call("PRIVVERYRSA", {str(keyText), str(content), num(id), str(signature), str(""), num(mode)});
        return v.isLogical() && v.asLogical();
    };
    for (double id : {1, 2, 4, 5, 6}) {
        const std::string signature = sign("hello", id, 0);
        EXPECT_EQ(signature.size(), 256u) << id;
        for (const char* verifier : {"rsa_public.pem", "rsa_public_pkcs1.pem", "self.pem", "rsa_pkcs8.pem"})
            EXPECT_TRUE(verify(fixture(verifier), "hello", id, signature, 0)) << id << " " << verifier;
        EXPECT_FALSE(verify(fixture("rsa_public.pem"), "hellO", id, signature, 0)) << id;
        EXPECT_EQ(sign("hello", id, 1), signature);
        EXPECT_EQ(sign("hello", id, 2), signature);
    }
    EXPECT_EQ(sign("hello", 2, 0), sign("hello", 4, 0));
    EXPECT_EQ(sign("hello", 5, 0), sign("hello", 6, 0));
    EXPECT_NE(sign("hello", 1, 0), sign("hello", 5, 0));
    for (double id : {0, 3, 7, 8}) {
        EXPECT_EQ(sign("hello", id, 0), "<Nil>") << id;
        EXPECT_FALSE(verify(fixture("rsa_public.pem"), "hello", id, sign("hello", 5, 0), 0)) << id;
    }
    EXPECT_EQ(sign("hello", 5, 4), "");
    EXPECT_FALSE(verify(fixture("rsa_public.pem"), "hello", 5, sign("hello", 5, 0), 4));
    EXPECT_EQ(callText("PRIVSIGNRSA", {str(fixture("rsa_public.pem")), str("hello"), num(5)}), "<Nil>");
    EXPECT_EQ(callText("PRIVSIGNRSA", {str(fixture("rsa_legacy_encrypted.pem")), str("hello"), num(5), str("secret")}),
              sign("hello", 5, 0));
}

// Content that is the hexadecimal digest of the chosen hash is signed as
// that digest, in either letter case; other lengths are hashed as text.
TEST_F(RsaKeys, HexadecimalDigestContentIsTakenAsTheDigest) {
    const std::string key = fixture("rsa.pem");
    const std::string digest = callText("SHA256", {str("data")});
    auto sign = [&](const std::string& content, double id) {
        return callText("PRIVSIGNRSA", {str(key), str(content), num(id)});
    };
    EXPECT_EQ(sign(digest, 5), sign("data", 5));
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(sign(upper, 5), sign("data", 5));
    EXPECT_EQ(sign(callText("MD5", {str("data")}), 1), sign("data", 1));
    EXPECT_EQ(sign(callText("SHA1", {str("data")}), 4), sign("data", 4));
    EXPECT_NE(sign(digest.substr(0, 40), 5), sign("data", 5));
    EXPECT_TRUE(call("PRIVVERYRSA", {str(fixture("rsa_public.pem")), str(digest), num(5), str(sign("data", 5))}).asLogical());
}

TEST_F(RsaKeys, RawSignatures) {
    const std::string key = fixture("rsa.pem");
    const std::string raw = callText("PRIVSIGNRSA", {str(key), str("hello"), num(5), str(""), Value(), num(3)});
    ASSERT_GT(raw.size(), 0u);
    EXPECT_LE(raw.size(), 256u);
    EXPECT_NE(raw[0], '\0');
    auto verifyRaw = [&](const std::string& signature, const std::string& content = "hello") {
        Value v = call("PRIVVERYRSA", {str(fixture("rsa_public.pem")), str(content), num(5), str(signature), Value(), num(3)});
        return v.asLogical();
    };
    EXPECT_TRUE(verifyRaw(raw));
    EXPECT_TRUE(verifyRaw(std::string(3, '\0') + raw));
    EXPECT_FALSE(verifyRaw(raw, "hellO"));
    EXPECT_FALSE(verifyRaw(modulus_));                         // s = N
    EXPECT_FALSE(verifyRaw(std::string(256, '\xff')));        // s > N
    EXPECT_FALSE(verifyRaw(std::string(300, '\x01')));        // longer than N
    // A padded signature is no raw one, and the other way round.
    EXPECT_FALSE(call("PRIVVERYRSA", {str(fixture("rsa_public.pem")), str("hello"), num(5), str(raw)}).asLogical());
}

TEST_F(RsaKeys, WriteRsaPkFromDerOnly) {
    const auto folder = std::filesystem::temp_directory_path() / ("morlac_writersapk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string out = (folder / "key.pem").string();
    for (const char* source : {"rsa.der", "rsa_pkcs8.der"}) {
        std::filesystem::remove(out);
        EXPECT_TRUE(call("WRITERSAPK", {str(fixture(source)), str(out)}).asLogical()) << source;
        const std::string written = readBytes(out);
        EXPECT_TRUE(written.starts_with("-----BEGIN RSA PRIVATE KEY-----\n")) << written.substr(0, 40);
        EXPECT_EQ(modulusOf(out), modulus_);
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // An existing file is replaced, and stays owner-only.
    ::chmod(out.c_str(), 0644);
    EXPECT_TRUE(call("WRITERSAPK", {str(fixture("rsa.der")), str(out)}).asLogical());
    struct stat info;
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const char* source : {"rsa.pem", "self.der", "missing.der"})
        EXPECT_FALSE(call("WRITERSAPK", {str(fixture(source)), str((folder / "other.pem").string())}).asLogical()) << source;
    EXPECT_FALSE(call("WRITERSAPK", {str(fixture("rsa.der")), str((folder / "no" / "such" / "k.pem").string())}).asLogical());
    EXPECT_FALSE(std::filesystem::exists(folder / "other.pem"));
    std::filesystem::remove_all(folder);
}

TEST_F(RsaKeys, SmimeSignIsABase64Pkcs1Sha256Signature) {
    const std::string signature =
        callText("SMIMESIGN", {str(fixture("self.pem")), str(fixture("rsa.pem")), str("content"), Value(), str("")});
    EXPECT_EQ(signature, callText("ENCODE64", {str(callText("PRIVSIGNRSA", {str(fixture("rsa.pem")), str("content"), num(5)}))}));
    EXPECT_EQ(callText("DECODE64", {str(signature)}).size(), 256u);
    const char* failing[][2] = {
        {"missing.pem", "rsa.pem"},
        {"rsa.pem", "rsa.pem"},  // no certificate in the first block
        {"self.pem", "missing.pem"},
        {"self.pem", "ec.pem"},
        {"self.pem", "rsa_legacy_encrypted.pem"},
    };
    for (const auto& c : failing)
        EXPECT_EQ(callText("SMIMESIGN", {str(fixture(c[0])), str(fixture(c[1])), str("content"), Value(), str("")}), "")
            << c[0] << " " << c[1];
    EXPECT_EQ(callText("SMIMESIGN", {str(fixture("self.pem")), str(fixture("rsa_legacy_encrypted.pem")), str("content"),
                                     Value(), str(""), str("secret")}),
              signature);
}

TEST(HsmFamily, FixedAnswers) {
    const std::vector<Value> anything = {str("x"), num(1), logical(true)};
    for (const char* name : {"HSMINITIALIZE", "HSMFINALIZE", "HSMGETCERTFILE", "HSMGETKEYFILE", "HSMPRIVVERY", "HTTPSSLCLIENT"}) {
        Value v = call(name, anything);
        EXPECT_TRUE(v.isLogical() && !v.asLogical()) << name;
    }
    for (const char* name : {"HSMSLOTLIST", "HSMOBJLIST"}) {
        Value v = call(name, anything);
        EXPECT_TRUE(v.isArray() && elements(v).empty()) << name;
    }
    EXPECT_EQ(callText("HSMMODULUS", anything), "");
    EXPECT_EQ(callText("HSMEXPONENT", {}), "");
    EXPECT_EQ(callText("HSMPRIVSIGN", anything), "<Nil>");
}

}  // namespace
}  // namespace morlac::vm::testing
