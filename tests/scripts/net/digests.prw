// Digests, HMAC and CRC-16 from a program: hexadecimal by default, raw bytes
// with form 1, and in-band answers to unknown ids.
ConOut(MD5("abc"))                                // expect: 900150983cd24fb0d6963f7d28e17f72
ConOut(SHA1("abc"))                               // expect: a9993e364706816aba3e25717850c26c9cd0d89d
ConOut(Len(SHA256("abc", 1)), Len(SHA384("abc")), Len(SHA512("abc", 1)))   // expect: 32 96 64
ConOut(Len(EVPDIGEST("abc", 4)), Len(EVPDIGEST("abc", 2)))                 // expect: 28 0
ConOut(HMAC("what do ya want for nothing?", "Jefe", 5))   // expect: 5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843
ConOut("[" + HMAC("message", "key") + "]")        // expect: []
ConOut("[" + HMAC("zz", "key", 5, 0, 3) + "]")    // expect: []
ConOut(CRCCALC(3, "123456789"), CRCCALC(8, "123456789"), CRCCALC(1, "123456789"))   // expect: 19255 8585 0
ConOut("[" + MD5FILE("no such file") + "]")       // expect: []
