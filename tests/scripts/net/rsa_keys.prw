// Signing and verifying with the fixture key from a program: PKCS#1 v1.5
// and raw signatures, a public key and a certificate as verifiers, and the
// fixed answers of the HSM family.
// env: FIXTURES={dir}/../../unit/net/fixtures
cDir := GetEnv("FIXTURES") + "/"
cSig := PRIVSIGNRSA(cDir + "rsa.pem", "content", 5)
ConOut(Len(cSig))                                                        // expect: 256
ConOut(PRIVVERYRSA(cDir + "rsa_public.pem", "content", 5, cSig))         // expect: .T.
ConOut(PRIVVERYRSA(cDir + "self.pem", "content", 6, cSig))               // expect: .T.
ConOut(PRIVVERYRSA(cDir + "self.pem", "content!", 5, cSig))              // expect: .F.
cRaw := PRIVSIGNRSA(cDir + "rsa.pem", "content", 5, "", , 3)
ConOut(PRIVVERYRSA(cDir + "rsa.pem", "content", 5, cRaw, "", 3))         // expect: .T.
ConOut(ValType(PRIVSIGNRSA(cDir + "rsa.pem", "content", 3)))             // expect: U
ConOut(Len(RSAMODULUS(cDir + "rsa_public.pem", .T.)), ValType(RSAMODULUS(cDir + "rsa_public.pem")))   // expect: 256 U
ConOut(Len(Decode64(SMIMESIGN(cDir + "self.pem", cDir + "rsa.pem", "content"))))                    // expect: 256
ConOut(HSMINITIALIZE(), Len(HSMSLOTLIST()), ValType(HSMPRIVSIGN()), HTTPSSLCLIENT())                // expect: .F. 0 U .F.
