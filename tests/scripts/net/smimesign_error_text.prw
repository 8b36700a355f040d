// A signing routine that tells its caller why it failed: SMIMESIGN's
// message reaches the variable passed by reference as argument 5, also when
// the routine hands its own parameter on with @; a variable passed by value
// keeps its text, and a success leaves the message as it was.
// env: FIXTURES={dir}/../../unit/net/fixtures
cDir := GetEnv("FIXTURES") + "/"
cCert := cDir + "self.pem"
cKey := cDir + "rsa.pem"
// A PEM block that is neither a PKCS#1 nor a PKCS#8 key (an empty SEQUENCE).
cOddKey := "-----BEGIN PRIVATE KEY-----" + Chr(10) + "MAA=" + Chr(10) + "-----END PRIVATE KEY-----" + Chr(10)

aCases := {{cDir + "missing.pem", cKey}, {cCert, cDir + "missing.pem"}, {cCert, cOddKey}, ;
           {cCert, cDir + "ec.pem"}, {cCert, cDir + "ec_pkcs8.pem"}, {cDir + "rsa_public.pem", cKey}}
For i := 1 To Len(aCases)
    cErr := ""
    lSigned := Assina(aCases[i][1], aCases[i][2], @cErr)
    // The certificate parser's own message follows its prefix.
    ConOut(lSigned, Iif(At("Certificado inválido: ", cErr) == 1, "Certificado inválido: ...", cErr))
Next
// expect: .F. Certificado não encontrado ou PEM inválido
// expect: .F. Chave privada não encontrada ou PEM inválido
// expect: .F. Chave privada inválida: chave privada não suportada
// expect: .F. Chave privada inválida: chave privada não suportada
// expect: .F. Chave privada inválida: não é chave RSA
// expect: .F. Certificado inválido: ...

cErr := "unchanged"
SMIMESIGN(cDir + "missing.pem", cKey, "content", , cErr)
ConOut(cErr)                                                   // expect: unchanged
cSig := SMIMESIGN(cCert, cKey, "content", , @cErr)
ConOut(Len(Decode64(cSig)), cErr)                              // expect: 256 unchanged

Static Function Assina(cCertPath, cKeyPath, cMsg)
Return !Empty(SMIMESIGN(cCertPath, cKeyPath, "content", , @cMsg))
