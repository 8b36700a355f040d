// PEMINFO and PFXINFO from a program: the leaf of a PKCS#12 bundle with its
// chain, and the eight elements of a certificate described from PEM (the
// leaf carries no extensions: version 1, encoded 0).
// env: FIXTURES={dir}/../../unit/net/fixtures
// env: OUT={tmp}
cDir := GetEnv("FIXTURES") + "/"
cOut := GetEnv("OUT") + "/"
aInfo := PEMINFO(cDir + "leaf.pem", , 5)
ConOut(Len(aInfo), Len(aInfo[1]), aInfo[1][1])       // expect: 1 8 0
ConOut(aInfo[1][2])                                  // expect: CN=leaf.test,O=Morlac Tests,L=Sao Paulo,ST=SP,C=BR
ConOut(aInfo[1][3])                                  // expect: CN=Test Intermediate
ConOut(aInfo[1][6], Len(aInfo[1][7]), Len(aInfo[1][8]))   // expect: 3 44 64
ConOut(ValType(PEMINFO(cDir + "leaf.pem", , 1)))     // expect: U
aPfx := PFXINFO(cDir + "bundle.p12", "pfxpass")
ConOut(Len(aPfx), aPfx[2][2], aPfx[3][2])            // expect: 3 CN=Test Intermediate CN=Test Root CA
ConOut(ValType(PFXINFO(cDir + "bundle.p12", "wrong")))    // expect: U
ConOut(PFXCERT2PEM(cDir + "bundle.p12", cOut + "leaf.pem", , "pfxpass"), PEMINFO(cOut + "leaf.pem")[1][2] == aInfo[1][2])   // expect: .T. .T.
