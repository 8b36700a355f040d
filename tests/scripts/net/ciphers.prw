// AES round trips with a random key and IV and with a pass phrase, the
// status codes of bad arguments, and the RC4 and scrambler forms.
aEnc := AESENCRYPT(0, "abc")
ConOut(aEnc[1], Len(aEnc[2]), Len(aEnc[3]), Len(aEnc[4]))     // expect: 0 16 16 16
aDec := AESDECRYPT(0, aEnc[2], aEnc[3], aEnc[4])
ConOut(aDec[1], aDec[2])                                      // expect: 0 abc
aEnc := AESENCRYPT(2, "a longer text of several blocks", "pass phrase")
ConOut(aEnc[3] == SHA256("pass phrase", 1))                   // expect: .T.
ConOut(AESDECRYPT(2, aEnc[2], aEnc[3], aEnc[4])[2])           // expect: a longer text of several blocks
ConOut(AESENCRYPT(3, "x")[1], AESDECRYPT(0, "")[1], AESDECRYPT(0, Replicate("x", 20), Replicate("k", 16), Replicate("i", 16))[1])   // expect: 1 7 9
ConOut(ARC4("Plaintext", "Key"))                              // expect: BB-F3-16-E8-D9-40-AF-0A-D3
ConOut(RC4CRYPT(RC4CRYPT("Plaintext", "Key"), "Key", .F., .T.))   // expect: Plaintext
ConOut(ValType(RC4CRYPT("xyz", "Key", .T., .T.)))             // expect: U
ConOut(WEBENCRIPT(WEBENCRIPT("scrambled text"), .T.))         // expect: scrambled text
ConOut(EMBARALHA("ABCDEF"), EMBARALHA(EMBARALHA("ABCDEFG"), 1))   // expect: FAEBDC ABCDEFG
