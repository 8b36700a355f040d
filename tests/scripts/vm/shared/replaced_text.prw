// Four jobs hand SMIMESIGN's error text back through one string value that
// they and the main program share, alternating between two messages, while
// every thread reads the value: a reader sees the old text or a new one
// whole, never a torn or freed one, and the last message reaches the main
// program's variable; a literal they all hand over keeps its text.
// env: FIXTURES={dir}/../../../unit/net/fixtures
User Function Main()
    Local cText := "", aDone := Array(4), nBad := 0, i

    AFill(aDone, .F.)
    For i := 1 To 4
        StartJob("Replacer", "env", .F., cText, aDone, i)
    Next
    Do While AScan(aDone, .F.) > 0
        If !Known(cText)
            nBad++
        EndIf
    EndDo
    ConOut(nBad, AScan(aDone, {|x| x != 0}))                 // expect: 0 0
    ConOut(cText == MissingCertificate() .Or. cText == MissingKey())   // expect: .T.
Return

Function Replacer(cText, aDone, n)
    Local i, nBad := 0, cLit
    For i := 1 To 300
        // A missing certificate, or a readable one and a missing key.
        If (i + n) % 2 == 0
            SMIMESIGN("no/such/cert.pem", "no/such/key.pem", "x", , cText)
        Else
            SMIMESIGN(GetEnv("FIXTURES") + "/self.pem", "no/such/key.pem", "x", , cText)
        EndIf
        If !Known(cText)
            nBad++
        EndIf
        // A literal handed over directly: the constant, pushed by every job
        // at once, still reads its text at the next execution.
        SMIMESIGN("no/such/cert.pem", "no/such/key.pem", "x", , "lit")
        cLit := "lit"
        If Len(cLit) != 3
            nBad++
        EndIf
    Next
    aDone[n] := nBad
Return

Static Function MissingCertificate()
Return "Certificado não encontrado ou PEM inválido"

Static Function MissingKey()
Return "Chave privada não encontrada ou PEM inválido"

// Each read of c gives the text of the moment: take one and compare it.
Static Function Known(c)
    Local cNow := c + "."
Return cNow == "." .Or. cNow == MissingCertificate() + "." .Or. cNow == MissingKey() + "."
