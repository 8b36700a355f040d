// SMIMESIGN hands its failure's message back through its fifth argument: the
// text of that very string value is replaced, so the caller's variable and
// every other variable or element holding the same value read it, while
// other values with the same text, and the program's constants, keep theirs.
// env: FIXTURES={dir}/../../unit/net/fixtures
cDir := GetEnv("FIXTURES") + "/"
cCert := cDir + "self.pem"
cKey := cDir + "rsa.pem"
// A PEM block that is neither a PKCS#1 nor a PKCS#8 key (an empty SEQUENCE).
cOddKey := "-----BEGIN PRIVATE KEY-----" + Chr(10) + "MAA=" + Chr(10) + "-----END PRIVATE KEY-----" + Chr(10)

// The five failures, each through a fresh variable and a second one that
// was given the same value before the call (the certificate parser's own
// message follows "Certificado inválido: ", so the last line shows its
// start).
aCases := {{cDir + "missing.pem", cKey}, {cCert, cDir + "missing.pem"}, {cCert, cOddKey}, ;
           {cCert, cDir + "ec_pkcs8.pem"}, {cDir + "rsa_public.pem", cKey}}
For i := 1 To Len(aCases)
    cErr := ""
    cErr2 := cErr
    cAlone := ""
    cSig := SMIMESIGN(aCases[i][1], aCases[i][2], "content", , cErr)
    If i == 5
        cPrefix := "Certificado inválido: "
        cErr := Iif(Len(cErr) > Len(cPrefix), Left(cErr, Len(cPrefix)) + "...", cErr)
        cErr2 := Iif(Len(cErr2) > Len(cPrefix), Left(cErr2, Len(cPrefix)) + "...", cErr2)
    EndIf
    ConOut("[" + cSig + "] [" + cAlone + "] " + cErr + " | " + cErr2)
Next
// expect: [] [] Certificado não encontrado ou PEM inválido | Certificado não encontrado ou PEM inválido
// expect: [] [] Chave privada não encontrada ou PEM inválido | Chave privada não encontrada ou PEM inválido
// expect: [] [] Chave privada inválida: chave privada não suportada | Chave privada inválida: chave privada não suportada
// expect: [] [] Chave privada inválida: não é chave RSA | Chave privada inválida: não é chave RSA
// expect: [] [] Certificado inválido: ... | Certificado inválido: ...

// An element holding the value, and a parameter: the caller's variable reads it.
cErr := "before"
aHolder := {cErr, "before"}
SignInto(cDir + "missing.pem", cKey, cErr)
ConOut(cErr + " | " + aHolder[1] + " | " + aHolder[2])   // expect: Certificado não encontrado ou PEM inválido | Certificado não encontrado ou PEM inválido | before

// Success returns the signature and leaves the error argument as it was.
cSig := SMIMESIGN(cCert, cKey, "content", , cErr)
ConOut(Len(Decode64(cSig)), cErr)                        // expect: 256 Certificado não encontrado ou PEM inválido

// A literal passed directly changes nothing visible: every evaluation of it
// still gives its text, and so does a variable given it in the same loop.
For i := 1 To 2
    cSeen := "orig"
    ConOut(SMIMESIGN(cCert, cDir + "missing.pem", "content", , "orig") + "orig" + " " + cSeen)
Next
// expect: orig orig
// expect: orig orig

// Each execution of a literal is a value of its own.
For i := 1 To 2
    cLit := "lit"
    If i == 1
        cFirst := cLit
    EndIf
    SMIMESIGN(cDir + "missing.pem", cKey, "content", , cLit)
    ConOut(Left(cLit, 11) + " " + Left(cFirst, 11))
Next
// expect: Certificado Certificado
// expect: Certificado Certificado

// A value of another kind does not take the message.
nErr := 7
ConOut("[" + SMIMESIGN(cDir + "missing.pem", cKey, "content", , nErr) + "]", nErr)   // expect: [] 7

// A replaced text reads as the new text everywhere: appended to, compared,
// measured.
cErr := ""
SMIMESIGN(cDir + "missing.pem", cKey, "content", , cErr)
cErr2 := cErr
cErr += "!"
ConOut(cErr, cErr2 == "Certificado não encontrado ou PEM inválido", Len(cErr2))   // expect: Certificado não encontrado ou PEM inválido! .T. 44

// A macro text replaced after it ran is compiled again: the message is no
// expression, so the macro gives Nil where the old text gave 2.
cMacro := "1 + 1"
ConOut(&cMacro)                                          // expect: 2
SMIMESIGN(cDir + "missing.pem", cKey, "content", , cMacro)
ConOut(ValType(&cMacro))                                 // expect: U

// A type code answers every VALTYPE call: it is not replaced.
cType := ValType(1)
SMIMESIGN(cDir + "missing.pem", cKey, "content", , cType)
ConOut(cType, ValType(2))                                // expect: N N

// A class's typed default is the one empty text every object starts with:
// it is not replaced, and no other object (nor any empty text) changes.
oFirst := Holder():New()
oSecond := Holder():New()
SMIMESIGN(cDir + "missing.pem", cKey, "content", , oFirst:cErr)
ConOut("[" + oFirst:cErr + "][" + oSecond:cErr + "][" + Holder():New():cErr + "][" + Space(0) + "]")   // expect: [][][][]

Class Holder
    Data cErr As Character
    Method New() Constructor
EndClass

Method New() Class Holder
Return Self

Static Function SignInto(cCertPath, cKeyPath, cOut)
Return SMIMESIGN(cCertPath, cKeyPath, "content", , cOut)
