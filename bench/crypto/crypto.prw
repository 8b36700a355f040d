// Throughput of SHA-256 and AES-CBC over one large text, and RSA-2048
// signatures per second; bench/crypto/run.py sets the environment and sets
// the figures beside openssl's.
User Function Main()
    Local nBytes := Val(GetEnv("BENCH_BYTES"))
    Local nRounds := Val(GetEnv("BENCH_ROUNDS"))
    Local cKey := GetEnv("BENCH_KEY")
    Local nSignatures := Val(GetEnv("BENCH_SIGNATURES"))
    Local cChunk := "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEF." + Chr(10)
    Local cText := Replicate(cChunk, Int(nBytes / Len(cChunk)))
    Local cAesKey16 := Replicate("k", 16), cAesKey32 := Replicate("k", 32), cIv := Replicate("i", 16)
    Local aSealed, aOpened, nStart, nBest, nRound, nI, cSignature

    cText += Left(cChunk, nBytes - Len(cText))
    ConOut("bytes", Len(cText))

    nBest := 0
    For nRound := 1 To nRounds
        nStart := TimeCounter()
        SHA256(cText, 1)
        nBest := Best(nBest, nStart)
    Next
    Report("sha256", nBytes, nBest)

    nBest := 0
    For nRound := 1 To nRounds
        nStart := TimeCounter()
        aSealed := AESENCRYPT(0, cText, "", cAesKey16, cIv)
        nBest := Best(nBest, nStart)
    Next
    Report("aes-128-cbc-encrypt", nBytes, nBest)

    nBest := 0
    For nRound := 1 To nRounds
        nStart := TimeCounter()
        aOpened := AESDECRYPT(0, aSealed[2], cAesKey16, cIv)
        nBest := Best(nBest, nStart)
    Next
    Report("aes-128-cbc-decrypt", nBytes, nBest)
    If aOpened[2] != cText
        ConOut("round trip failed")
    EndIf
    aSealed := Nil
    aOpened := Nil

    nBest := 0
    For nRound := 1 To nRounds
        nStart := TimeCounter()
        AESENCRYPT(2, cText, "", cAesKey32, cIv)
        nBest := Best(nBest, nStart)
    Next
    Report("aes-256-cbc-encrypt", nBytes, nBest)

    nStart := TimeCounter()
    For nI := 1 To nSignatures
        cSignature := PRIVSIGNRSA(cKey, "content " + Str(nI), 5)
    Next
    ConOut("rsa2048-sign", Round(nSignatures / ((TimeCounter() - nStart) / 1000), 1), Len(cSignature))
Return

// The shorter of the best time so far (milliseconds, 0 for none) and the
// time since nStart.
Static Function Best(nBest, nStart)
    Local nTime := TimeCounter() - nStart
Return IIf(nBest == 0 .Or. nTime < nBest, nTime, nBest)

Static Function Report(cName, nBytes, nMillis)
    ConOut(cName, Round(nBytes / 1e6 / (nMillis / 1000), 1))
Return
