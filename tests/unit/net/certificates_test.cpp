// Certificate, PEM and PFX built-ins: information arrays, distinguished-name
// text, fingerprints, bundle reading (PEM, DER, PKCS#12) and the PEM files
// the writers make.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "net/key_material.h"
#include "net_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;
namespace fs = std::filesystem;

// A fresh folder for the files a test writes, removed afterwards.
class CertificateFiles : public ::testing::Test {
protected:
    // Process id and test name together keep tests apart when several run at once.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("morlac_certs_" + std::to_string(::getpid()) + "_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A process id can come round again, so leftovers of an earlier run are removed before the
        // folder is made.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // GoogleTest calls this after a failed ASSERT too, so a test that stops early still leaves no
    // files behind.
    void TearDown() override { fs::remove_all(folder_); }

    // Builds the name without touching the disk, so it serves for files that must not exist as
    // well.
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a caller hands the returned path to a built-in. An existing file of that name is
        // replaced.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    fs::path folder_;
};

// Collects the labels of the BEGIN lines in text order, for instance "RSA PRIVATE KEY". END lines
// are not looked at, and a label containing a hyphen would not match.
std::vector<std::string> pemLabels(const std::string& text) {
    std::vector<std::string> labels;
    static const std::regex begin("-----BEGIN ([^-]+)-----");
    for (std::sregex_iterator it(text.begin(), text.end(), begin), end; it != end; ++it) labels.push_back((*it)[1]);
    return labels;
}

bool ownerOnly(const std::string& file) {
    struct stat info;
    // The mask drops the file type and special bits, leaving the nine permission bits, which must
    // be exactly read and write for the owner. A file that cannot be examined gives false.
    return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
}

TEST(PemInfo, DescribesEachCertificate) {
    Value info = call("PEMINFO", {str(fixture("self.pem"))});
    ASSERT_EQ(elements(info).size(), 1u);
    auto cert = elements(elements(info)[0]);
    ASSERT_EQ(cert.size(), 8u);
    EXPECT_EQ(cert[0].asNumber(), 2);
    EXPECT_EQ(text(cert[1]), "CN=Self Signed,O=Morlac Tests,C=BR");
    // Elements 1 and 2 are the subject and the issuer, which are the same name in a self-signed
    // certificate.
    EXPECT_EQ(text(cert[2]), text(cert[1]));
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(text(cert[3]), stamp)) << text(cert[3]);
    EXPECT_TRUE(std::regex_match(text(cert[4]), stamp)) << text(cert[4]);
    // The stamps have a fixed width with the year first, so comparing them as text orders them by
    // time.
    EXPECT_LT(text(cert[3]), text(cert[4]));
    EXPECT_TRUE(std::regex_match(text(cert[5]), std::regex(R"(\d+)"))) << text(cert[5]);
    // The fingerprint covers the certificate's DER bytes, not its PEM text. With no selector given
    // it matches digest id 3, in base64 in element 6 and in hex in element 7.
    const std::string sha1 = callText("EVPDIGEST", {str(fixtureBytes("self.der")), num(3)});
    EXPECT_EQ(text(cert[6]), callText("ENCODE64", {str(sha1)}));
    EXPECT_EQ(text(cert[7]), hex(sha1));
    // The same text given directly.
    Value again = call("PEMINFO", {str(fixtureBytes("self.pem"))});
    // PEMINFO takes a path or the PEM text itself, and both give the same certificate.
    EXPECT_EQ(elements(elements(again)[0])[7].string(), text(cert[7]));
}

// A selector picks the digest behind elements 6 and 7. Selector 0 means the same as 3, and a
// fraction is dropped: 3.7 still picks 3, where rounding would pick 4.
TEST(PemInfo, FingerprintSelectors) {
    const std::string der = fixtureBytes("self.der");
    const struct {
        double selector;
        double digestId;
    } cases[] = {{0, 3}, {3, 3}, {3.7, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    for (const auto& c : cases) {
        auto cert = elements(elements(call("PEMINFO", {str(fixture("self.pem")), Value(), num(c.selector)}))[0]);
        const std::string digest = callText("EVPDIGEST", {str(der), num(c.digestId)});
        EXPECT_EQ(text(cert[7]), hex(digest)) << c.selector;
        EXPECT_EQ(text(cert[6]), callText("ENCODE64", {str(digest)})) << c.selector;
    }
    auto sha256 = elements(elements(call("PEMINFO", {str(fixture("self.pem")), Value(), num(5)}))[0]);
    // 32 digest bytes make 11 base64 groups of 4, so 44 characters, and 64 hex digits.
    EXPECT_EQ(text(sha256[6]).size(), 44u);
    EXPECT_EQ(text(sha256[7]).size(), 64u);
    // An unknown selector gives Nil as soon as there is a certificate to describe. A file holding
    // just a key gives an empty array, whatever the selector.
    for (double selector : {1, 2, 8, -1}) {
        EXPECT_EQ(callText("PEMINFO", {str(fixture("self.pem")), Value(), num(selector)}), "<Nil>") << selector;
        Value none = call("PEMINFO", {str(fixture("rsa.pem")), Value(), num(selector)});
        EXPECT_TRUE(none.isArray() && elements(none).empty()) << selector;
    }
}

TEST(PemInfo, BundlesDerAndFailures) {
    // The key between the certificates is passed over without ending the scan, and the
    // certificates come out in bundle order: leaf first, root last.
    const std::string bundle = fixtureBytes("leaf.pem") + fixtureBytes("rsa.pem") + fixtureBytes("chain.pem");
    Value info = call("PEMINFO", {str(bundle)});
    ASSERT_EQ(elements(info).size(), 3u);
    EXPECT_EQ(elements(elements(info)[0])[1].string(), "CN=leaf.test,O=Morlac Tests,L=Sao Paulo,ST=SP,C=BR");
    EXPECT_EQ(elements(elements(info)[0])[2].string(), "CN=Test Intermediate");
    EXPECT_EQ(elements(elements(info)[0])[5].string(), "3");
    EXPECT_EQ(elements(elements(info)[2])[1].string(), "CN=Test Root CA");
    // A DER certificate is no PEM: no certificates.
    Value der = call("PEMINFO", {str(fixture("self.der"))});
    // An empty array says the source was read but held no certificate; Nil is the answer for a
    // missing file or no argument.
    EXPECT_TRUE(der.isArray() && elements(der).empty());
    EXPECT_EQ(callText("PEMINFO", {str(fixture("missing.pem"))}), "<Nil>");
    EXPECT_EQ(callText("PEMINFO", {}), "<Nil>");
    // A block cut short, one without its end line, one that is no
    // certificate: skipped, the good one still read.
    const std::string self = fixtureBytes("self.pem");
    // Half of the file keeps the BEGIN line and loses the END line.
    const std::string cut = self.substr(0, self.size() / 2);
    const std::string broken = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    // The cut block runs straight into the good one, so the reader must pick up again at the next
    // BEGIN line rather than take both as one block.
    Value mixed = call("PEMINFO", {str(broken + cut + "\n" + self)});
    EXPECT_EQ(elements(mixed).size(), 1u);
    Value onlyCut = call("PEMINFO", {str(cut)});
    EXPECT_TRUE(onlyCut.isArray() && elements(onlyCut).empty());
}

// Escapes, a multi-valued relative name, named types in their fixed order
// and the other attributes last, reversed, as identifier and DER.
TEST(PemInfo, DistinguishedNameText) {
    auto cert = elements(elements(call("PEMINFO", {str(fixture("names.pem"))}))[0]);
    // Values of one type join with a plus sign, as in OU=One+OU=Two. The attributes without a
    // short name print # and their DER in hex: 13 07 opens a PrintableString of 7 bytes.
    EXPECT_EQ(text(cert[1]),
              "SERIALNUMBER=77,CN=\\#lead \\<x\\>\\;y,OU=One+OU=Two,O=Acme\\, Inc.,ST=S\\, P,C=BR,"
              "0.9.2342.19200300.100.1.25=#13076578616d706c65,2.5.4.12=#130f43686965662c206f66207465737473,"
              "1.2.840.113549.1.9.1=#0c086140622e74657374");
    // Element 5 is a decimal text that keeps its sign, so code reading it must not count on digits
    // alone.
    EXPECT_EQ(text(cert[5]), "-5");
}

TEST(DistinguishedName, EscapesAndOrder) {
    using Attribute = net::openssl::NameAttribute;
    // Makes an attribute that is text and carries no DER of its own; the two cases that need DER
    // build theirs by hand below.
    auto textAttribute = [](const char* oid, const std::string& value) {
        return Attribute{oid, true, value, {}};
    };
    EXPECT_EQ(net::distinguishedName({}), "");
    // A space is escaped at the start and the end of a value, not inside it.
    EXPECT_EQ(net::distinguishedName({textAttribute("2.5.4.3", " lead and trail ")}), "CN=\\ lead and trail\\ ");
    // The # is special just as the first character, so here it stays bare, while the quote, the
    // backslash and the plus sign are escaped.
    EXPECT_EQ(net::distinguishedName({textAttribute("2.5.4.3", "a#b\"c\\d+e")}), "CN=a#b\\\"c\\\\d\\+e");
    // One space is both first and last, yet gets a single backslash.
    EXPECT_EQ(net::distinguishedName({textAttribute("2.5.4.3", " ")}), "CN=\\ ");
    // The input order does not decide the order of the named types. It does count within a type:
    // O1 and O2 are gathered although OU stands between them, and keep their sequence.
    EXPECT_EQ(net::distinguishedName({textAttribute("2.5.4.6", "BR"), textAttribute("2.5.4.8", "SP"),
                                      textAttribute("2.5.4.7", "L"), textAttribute("2.5.4.9", "Street 1"),
                                      textAttribute("2.5.4.17", "0100"), textAttribute("2.5.4.10", "O1"),
                                      textAttribute("2.5.4.11", "U"), textAttribute("2.5.4.10", "O2"),
                                      textAttribute("2.5.4.3", "C"), textAttribute("2.5.4.5", "S")}),
              "SERIALNUMBER=S,CN=C,OU=U,O=O1+O=O2,POSTALCODE=0100,STREET=Street 1,L=L,ST=SP,C=BR");
    // Other attributes: last, reversed; a value that is no text keeps its
    // own DER; a text that is not UTF-8 is written escaped.
    Attribute integer{"1.2.3.4", false, {}, std::string("\x02\x01\x05", 3)};
    // This one has no DER to fall back on, and its comma shows that the escaping still applies to
    // such bytes.
    Attribute notUtf8{"1.2.3.5", true, "\xff,", {}};
    EXPECT_EQ(net::distinguishedName({integer, textAttribute("2.5.4.3", "x"), Attribute{"2.5.4.42", true, "Ana", std::string("\x13\x03" "Ana", 5)}, notUtf8}),
              "CN=x,1.2.3.5=\xff\\,,2.5.4.42=#1303416e61,1.2.3.4=#020105");
}

TEST_F(CertificateFiles, PfxInfoReadsPkcs12PemAndDer) {
    Value p12 = call("PFXINFO", {str(fixture("bundle.p12")), str("pfxpass")});
    ASSERT_EQ(elements(p12).size(), 3u);
    EXPECT_EQ(elements(elements(p12)[0]).size(), 5u);
    EXPECT_EQ(elements(elements(p12)[0])[1].string(), "CN=leaf.test,O=Morlac Tests,L=Sao Paulo,ST=SP,C=BR");
    // PKCS#12 needs the right password as a whole: a wrong or absent one gives Nil, not a partial
    // list.
    EXPECT_EQ(callText("PFXINFO", {str(fixture("bundle.p12")), str("wrong")}), "<Nil>");
    EXPECT_EQ(callText("PFXINFO", {str(fixture("bundle.p12"))}), "<Nil>");
    // A PEM bundle whose key is legacy-encrypted: a wrong password only
    // skips the key.
    const std::string pem = write("b.pem", fixtureBytes("self.pem") + fixtureBytes("rsa_legacy_encrypted.pem"));
    EXPECT_EQ(elements(call("PFXINFO", {str(pem), str("wrong")})).size(), 1u);
    const std::string keyOnly = fixture("rsa_legacy_encrypted.pem");
    // With the key skipped and no certificate beside it nothing remains, and that is Nil.
    EXPECT_EQ(callText("PFXINFO", {str(keyOnly), str("wrong")}), "<Nil>");
    // A readable key without a certificate is told apart from failure: the answer is an array with
    // a single Nil element.
    for (const auto& [file, password] : {std::pair{keyOnly, "secret"}, std::pair{fixture("rsa.der"), ""},
                                         std::pair{fixture("rsa_pkcs8.der"), ""}, std::pair{fixture("ec_pkcs8.pem"), ""}}) {
        Value onlyKey = call("PFXINFO", {str(file), str(password)});
        ASSERT_EQ(elements(onlyKey).size(), 1u) << file;
        EXPECT_TRUE(elements(onlyKey)[0].isNil()) << file;
    }
    EXPECT_EQ(elements(call("PFXINFO", {str(fixture("self.der"))})).size(), 1u);
    // The "x" is added to the path, not to the contents, so that entry names a file that is not
    // there. The two cut files keep the beginning of real DER and PKCS#12 data, so the reader has
    // to notice the missing rest.
    for (const std::string& bad : {write("empty", ""), write("junk", "junk"), fixture("missing"), fixture("ed25519.pem") + "x",
                                   write("cut.der", fixtureBytes("self.der").substr(0, 300)),
                                   write("cut.p12", fixtureBytes("bundle.p12").substr(0, 900))})
        EXPECT_EQ(callText("PFXINFO", {str(bad), str("pfxpass")}), "<Nil>") << bad;
}

TEST_F(CertificateFiles, PfxWritersSplitABundle) {
    const std::string p12 = fixture("bundle.p12");
    // The password is the fourth argument; the third is passed as Nil just to reach it.
    auto run = [&](const char* name, const std::string& source, const std::string& out, const char* password) {
        return call(name, {str(source), str(out), Value(), str(password)}).asLogical();
    };
    ASSERT_TRUE(run("PFXCERT2PEM", p12, path("cert.pem"), "pfxpass"));
    // Of the three certificates in the bundle this writer takes the leaf, byte for byte as in
    // leaf.pem; the next one takes the other two.
    EXPECT_EQ(readBytes(path("cert.pem")), fixtureBytes("leaf.pem"));
    ASSERT_TRUE(run("PFXCA2PEM", p12, path("ca.pem"), "pfxpass"));
    EXPECT_EQ(pemLabels(readBytes(path("ca.pem"))).size(), 2u);
    ASSERT_TRUE(run("PFXKEY2PEM", p12, path("key.pem"), "pfxpass"));
    EXPECT_EQ(readBytes(path("key.pem")), fixtureBytes("rsa.pem"));
    ASSERT_TRUE(run("PFX2PEM", p12, path("all.pem"), "pfxpass"));
    // Certificates come first and the key last.
    EXPECT_EQ(pemLabels(readBytes(path("all.pem"))),
              (std::vector<std::string>{"CERTIFICATE", "CERTIFICATE", "CERTIFICATE", "RSA PRIVATE KEY"}));
    // The permissions are the same for all four outputs, also where the file holds no key.
    for (const char* file : {"cert.pem", "ca.pem", "key.pem", "all.pem"}) EXPECT_TRUE(ownerOnly(path(file))) << file;
    EXPECT_FALSE(run("PFX2PEM", p12, path("wrong.pem"), "wrong"));
    // A refused run leaves no output file behind.
    EXPECT_FALSE(fs::exists(path("wrong.pem")));

    // One certificate: no chain to write. A key that is neither RSA nor EC
    // has no PEM form here.
    const std::string single = write("single.pem", fixtureBytes("self.pem") + fixtureBytes("ec.pem"));
    EXPECT_FALSE(run("PFXCA2PEM", single, path("none.pem"), ""));
    EXPECT_FALSE(fs::exists(path("none.pem")));
    ASSERT_TRUE(run("PFXKEY2PEM", single, path("ec.pem"), ""));
    EXPECT_EQ(pemLabels(readBytes(path("ec.pem"))), std::vector<std::string>{"EC PRIVATE KEY"});
    // An Ed25519 key stops the writers that would have to include it, PFX2PEM too, which writes no
    // certificates alone instead. PFXCERT2PEM does not need the key and succeeds.
    const std::string edwards = write("ed.pem", fixtureBytes("self.pem") + fixtureBytes("ed25519.pem"));
    EXPECT_FALSE(run("PFXKEY2PEM", edwards, path("ed_key.pem"), ""));
    EXPECT_FALSE(run("PFX2PEM", edwards, path("ed_all.pem"), ""));
    EXPECT_TRUE(run("PFXCERT2PEM", edwards, path("ed_cert.pem"), ""));
    // The source is readable in these two cases but lacks the part asked for, which counts as
    // failure.
    EXPECT_FALSE(run("PFXCERT2PEM", fixture("rsa.pem"), path("no_cert.pem"), ""));
    EXPECT_FALSE(run("PFXKEY2PEM", fixture("self.pem"), path("no_key.pem"), ""));
    EXPECT_FALSE(run("PFXCERT2PEM", p12, path("missing/folder/c.pem"), "pfxpass"));
}

TEST_F(CertificateFiles, Pk8KeyToPem) {
    auto convert = [&](const std::string& source, std::vector<Value> extra = {}) {
        std::vector<Value> args = {str(source), str(path("out.pem"))};
        for (Value& v : extra) args.push_back(std::move(v));
        // The output of an earlier call goes first, so a file found afterwards was written by the
        // latest one.
        fs::remove(path("out.pem"));
        return call("PK8KEY2PEM", args).asLogical();
    };
    for (const char* source : {"rsa.pem", "rsa.der", "rsa_pkcs8.pem", "ec.pem", "ed25519.pem"}) {
        ASSERT_TRUE(convert(fixture(source), {Value(), str("")})) << source;
        EXPECT_EQ(pemLabels(readBytes(path("out.pem"))), std::vector<std::string>{"PRIVATE KEY"}) << source;
        EXPECT_TRUE(ownerOnly(path("out.pem")));
    }
    // out.pem still holds the result for the last source in the list, ed25519.pem. That file is
    // already in PKCS#8 form, so it comes out unchanged; reordering the list would break this
    // check.
    EXPECT_EQ(readBytes(path("out.pem")), fixtureBytes("ed25519.pem"));
    // Leaving the password out works like the empty text in the loop above.
    ASSERT_TRUE(convert(fixture("rsa.pem")));
    EXPECT_EQ(readBytes(path("out.pem")), fixtureBytes("rsa_pkcs8.pem"));
    // Any password refuses, an explicit Nil too (it reads as "Nil").
    EXPECT_FALSE(convert(fixture("rsa.pem"), {Value(), str("pw")}));
    EXPECT_FALSE(convert(fixture("rsa.pem"), {Value(), Value()}));
    for (const char* source : {"rsa_legacy_encrypted.pem", "rsa_pkcs8_encrypted.pem", "self.pem", "missing.pem"})
        EXPECT_FALSE(convert(fixture(source))) << source;
    EXPECT_FALSE(fs::exists(path("out.pem")));
}

TEST_F(CertificateFiles, Pk7KeyToPem) {
    auto convert = [&](const std::string& source) {
        fs::remove(path("out.pem"));
        return call("PK7KEY2PEM", {str(source), str(path("out.pem"))}).asLogical();
    };
    ASSERT_TRUE(convert(fixture("p7.der")));
    EXPECT_EQ(readBytes(path("out.pem")), fixtureBytes("p7.pem"));
    ASSERT_TRUE(convert(fixture("p7.pem")));
    EXPECT_EQ(readBytes(path("out.pem")), fixtureBytes("p7.pem"));
    // Two blocks labelled in lower case around a certificate: both written,
    // under their own label.
    std::string lower = fixtureBytes("p7.pem");
    // Terminates because the lower-case replacement no longer matches the search.
    for (size_t at; (at = lower.find("PKCS7")) != std::string::npos;) lower.replace(at, 5, "pkcs7");
    ASSERT_TRUE(convert(write("two.pem", lower + fixtureBytes("self.pem") + lower)));
    EXPECT_EQ(pemLabels(readBytes(path("out.pem"))), (std::vector<std::string>{"pkcs7", "pkcs7"}));
    // The not_sequence bytes are well-formed DER, but an octet string (tag 04), where PKCS#7 has a
    // sequence outermost.
    for (const std::string& bad : {fixture("self.pem"), write("not_sequence.der", "\x04\x01x"), write("empty.der", ""),
                                   fixture("missing")})
        EXPECT_FALSE(convert(bad)) << bad;
}

}  // namespace
}  // namespace morlac::vm::testing
