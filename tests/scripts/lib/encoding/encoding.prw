// Code pages, Base64 and UTF-16, one case per line. Byte texts are made and
// shown through Base64 so the source stays ASCII; the bytes are named in hex.
// A character the target page has no byte for becomes "?"; a byte that is
// not UTF-8 is kept. Only an unknown page name answers Nil.

// Base64: standard alphabet, "=" padding, no line breaks.
ConOut(Encode64("Man"))                                   // expect: TWFu
ConOut(Encode64("Ma"))                                    // expect: TWE=
ConOut("[" + Encode64("") + "]")                          // expect: []
ConOut("[" + Encode64() + "]")                            // expect: []
ConOut(Encode64("abc", "C:\a.txt"))                       // expect: YWJj
ConOut(Encode64(Nil))                                     // expect: Tmls
ConOut(Encode64(Decode64("/+8A")))                        // expect: /+8A
ConOut(Decode64("TWE="))                                  // expect: Ma
ConOut(Decode64("TWE"))                                   // expect: Ma
ConOut(Decode64("TWF"))                                   // expect: Ma
ConOut(Decode64("TW" + Chr(13) + Chr(10) + "Fu"))         // expect: Man
ConOut(Decode64("T*=="))                                  // expect: Nil
ConOut(Decode64("TQ="))                                   // expect: Nil
ConOut(Decode64("T"))                                     // expect: Nil
ConOut(Decode64("TWE=TWE="))                              // expect: Nil
ConOut("[" + Decode64("") + "]")                          // expect: []

// Windows-1252 <-> code page 850: E9 <-> 82; 80 (euro) and 81 (undefined) have no byte in 850.
ConOut(Encode64(AnsiToOem(Decode64("6Q=="))))             // expect: gg==
ConOut(Encode64(OemToAnsi(Decode64("gg=="))))             // expect: 6Q==
ConOut(AnsiToOem("plain text"))                           // expect: plain text
ConOut(AnsiToOem(Decode64("gA==")))                       // expect: ?
ConOut(AnsiToOem(Decode64("gQ==")))                       // expect: ?
ConOut(OemToAnsi(Decode64("sw==")))                       // expect: ?
ConOut(Encode64(AnsiToOem("a" + Decode64("gOk=") + "b")))  // expect: YT+CYg==

// ENCODEUTF8: page bytes to UTF-8 (default cp1252). 9B is cent in 437 ("oem"), o-slash in 850.
ConOut(Encode64(EncodeUTF8(Decode64("6Q=="))))            // expect: w6k=
ConOut(Encode64(EncodeUTF8(Decode64("gA=="))))            // expect: 4oKs
ConOut(Encode64(EncodeUTF8(Decode64("gQ=="))))            // expect: 77+9
ConOut(Encode64(EncodeUTF8(Decode64("mw=="), "OEM")))     // expect: wqI=
ConOut(Encode64(EncodeUTF8(Decode64("mw=="), "ibm850")))  // expect: w7g=
ConOut(Encode64(EncodeUTF8(Decode64("gA=="), "Latin-1"))) // expect: woA=
ConOut(Encode64(EncodeUTF8(Decode64("pA=="), " iso-8859-15 "))) // expect: 4oKs
ConOut(Encode64(EncodeUTF8(Decode64("1g=="), "KOI8-R")))  // expect: 0LY=
ConOut(Encode64(EncodeUTF8(Decode64("6Q=="), "UTF-8")))   // expect: 77+9
ConOut(EncodeUTF8("x", "utf8"))                           // expect: Nil
ConOut(EncodeUTF8("x", "no-such-page"))                   // expect: Nil
ConOut(EncodeUTF8("x", Nil))                              // expect: Nil
ConOut(EncodeUTF8("x", ""))                               // expect: Nil

// DECODEUTF8: UTF-8 to page bytes; a byte that is not UTF-8 is kept, a character the page lacks is "?".
ConOut(Encode64(DecodeUTF8(Decode64("w6k="))))            // expect: 6Q==
ConOut(Encode64(DecodeUTF8(Decode64("4oKs"))))            // expect: gA==
ConOut(Encode64(DecodeUTF8(Decode64("6Q=="))))            // expect: 6Q==
ConOut(DecodeUTF8(Decode64("4oKs"), "latin1"))            // expect: ?
ConOut(Encode64(DecodeUTF8(Decode64("44GC"), "Shift_JIS"))) // expect: gqA=
ConOut(DecodeUTF8("x", "no-such-page"))                   // expect: Nil
ConOut("[" + DecodeUTF8("", "cp850") + "]")               // expect: []

// STRICONV: "utf8" is no registry name, so that side passes the bytes through.
ConOut(Encode64(StrIConv(Decode64("6Q=="), "cp1252", "utf8")))        // expect: w6k=
ConOut(Encode64(StrIConv(Decode64("6Q=="), "utf8", "utf8")))          // expect: 6Q==
ConOut(Encode64(StrIConv(Decode64("6Q=="), "cp1252", "cp850")))       // expect: gg==
ConOut(Encode64(StrIConv(Decode64("w6k="), "utf8", "windows-1250")))  // expect: 6Q==
ConOut(Encode64(StrIConv(Decode64("w6k/"), "UTF-8", "utf8")))         // expect: w6k/
ConOut(StrIConv(Decode64("gA=="), "cp1252", "cp850"))                 // expect: ?
ConOut(StrIConv("abc", "cp1252", "x"))                                // expect: Nil
ConOut(StrIConv("abc"))                                               // expect: Nil

// UTF-16: big-endian unless the format is 2; no byte-order mark. UTF-8 input is read as UTF-8,
// anything else as Windows-1252; a character past U+FFFF becomes a surrogate pair.
ConOut(Encode64(EncodeUTF16("A")))                        // expect: AEE=
ConOut(Encode64(EncodeUTF16("A", 2)))                     // expect: QQA=
ConOut(Encode64(EncodeUTF16("A", 1)))                     // expect: AEE=
ConOut(Encode64(EncodeUTF16(Decode64("w6k="))))           // expect: AOk=
ConOut(Encode64(EncodeUTF16(Decode64("6Q=="))))           // expect: AOk=
ConOut(Encode64(EncodeUTF16(Decode64("gA=="))))           // expect: IKw=
ConOut(Encode64(EncodeUTF16(Decode64("8J+YgA=="))))       // expect: 2D3eAA==
ConOut(DecodeUTF16(Decode64("AEE=")))                     // expect: A
ConOut(DecodeUTF16(Decode64("QQA="), 2))                  // expect: A
ConOut(Encode64(DecodeUTF16(Decode64("AOk="))))           // expect: 6Q==
ConOut(Encode64(DecodeUTF16(Decode64("IKw="))))           // expect: gA==
ConOut(DecodeUTF16(Decode64("/v8AQQ==")))                 // expect: ?A
ConOut(DecodeUTF16(Decode64("AEEA")))                     // expect: A?
ConOut("[" + DecodeUTF16("") + "]")                       // expect: []
