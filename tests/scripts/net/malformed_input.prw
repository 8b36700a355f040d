// Malformed keys, certificates, bundles and encodings answer in band: the
// run goes on to its last line.
// env: FIXTURES={dir}/../../unit/net/fixtures
// env: OUT={tmp}
cDir := GetEnv("FIXTURES") + "/"
cOut := GetEnv("OUT") + "/"
cCut := "-----BEGIN RSA PRIVATE KEY-----" + Chr(10) + "MIIEow" + Chr(10)
ConOut(ValType(RSAMODULUS(cCut)), ValType(DECRYPTRSA(cCut, "x")), PRIVVERYRSA(cCut, "a", 5, "s"))   // expect: U U .F.
ConOut(ValType(PRIVSIGNRSA(cDir + "rsa.der", "a", 5)), ValType(PRIVSIGNRSA(cDir + "ec.pem", "a", 5)))   // expect: U U
ConOut(ValType(RSAMODULUS(cDir + "rsa_legacy_encrypted.pem", .F., "wrong")))   // expect: U
ConOut(Len(PEMINFO(cCut)), ValType(PFXINFO(cDir + "self.pem" + "x")), ValType(PFXINFO(cDir + "ed25519.pem", 1)))   // expect: 0 U A
ConOut(PK8KEY2PEM(cDir + "self.der", cOut + "k.pem"), PK7KEY2PEM(cDir + "self.pem", cOut + "p.pem"), WRITERSAPK(cDir + "rsa.pem", cOut + "w.pem"))   // expect: .F. .F. .F.
ConOut("[" + SMIMESIGN(cCut, cCut, "x") + "]", "[" + WEBENCRIPT("%%%", .T.) + "]", "[" + HMAC("abc", "k", 5, 0, 2) + "]")   // expect: [] [] []
ConOut("done")                                       // expect: done
