// Wildcard matching, MATHC, STRTOKARR2, MLCOUNT, DESCEND, GETDTOVAL and PAD,
// one case per line. Byte texts are made and shown through Base64.

// MATCH: both sides upper-cased; "*" any run, "?" one byte, all else literal.
ConOut(Match("abc", "A*"))                                 // expect: .T.
ConOut(Match("abc", "a?c"))                                // expect: .T.
ConOut(Match("abc", "ab"))                                 // expect: .F.
ConOut(Match("abc", ""))                                   // expect: .T.
ConOut(Match())                                            // expect: .T.
ConOut(Match("", "*"))                                     // expect: .T.
ConOut(Match("", "?"))                                     // expect: .F.
ConOut(Match("a[b]", "A[B]"))                              // expect: .T.
ConOut(Match("a*c", "a\*c"))                               // expect: .F.
ConOut(Match("abcabd", "*ab?"))                            // expect: .T.
ConOut(Match("mississippi", "m*iss*ppi"))                  // expect: .T.
ConOut(Match("mississippi", "m*iss*ppj"))                  // expect: .F.
ConOut(Match("abc", "**c**"))                              // expect: .T.
ConOut(Match("abc", "*c*d"))                               // expect: .F.
ConOut(Match(Decode64("w6k="), "??"))                      // expect: .T.
ConOut(Match(Decode64("w6k="), "?"))                       // expect: .F.
ConOut(Match(Decode64("w6k=") + "cole", Decode64("w4k=") + "COLE")) // expect: .T.

// MATHC: operator trimmed of white space, one byte; the result in plain notation, as STR writes it.
ConOut(MathC(2, "+", 3))                                   // expect: 5
ConOut(MathC(2, " * ", 3))                                 // expect: 6
ConOut(MathC(2, Chr(9) + "-" + Chr(10), 3))                // expect: -1
ConOut(MathC(2, "E", 10))                                  // expect: 1024
ConOut(MathC(2, "e", 0.5))                                 // expect: 1.4142135623731
ConOut(MathC(1, "/", 3))                                   // expect: 0.333333333333333
ConOut(MathC(0.1, "+", 0.2))                               // expect: 0.3
ConOut(MathC(0.0000001, "*", 1))                           // expect: 0.0000001
ConOut(MathC(1e20, "*", 10))                               // expect: 1000000000000000000000
ConOut(MathC(0, "*", -1))                                  // expect: 0
ConOut(MathC(-1, "E", 0.5))                                // expect: NaN
ConOut(MathC(1e308, "*", 10))                              // expect: +Inf
ConOut(MathC("2", "+", 3))                                 // expect: 5
ConOut(MathC(1, "/", 0))                                   // expect: Nil
ConOut(MathC(2, "^", 3))                                   // expect: Nil
ConOut(MathC(2, "**", 3))                                  // expect: Nil
ConOut(MathC(2, "", 3))                                    // expect: Nil

// STRTOKARR2: empty pieces dropped unless asked for; zero bytes removed first.
ConOut(StrTokArr2("a,,b", ","))                            // expect: {a, b}
ConOut(StrTokArr2("a,,b", ",", .T.))                       // expect: {a, , b}
ConOut(StrTokArr2("abc", ""))                              // expect: {abc}
ConOut(Marked(StrTokArr2("", ",")))                        // expect: {|}
ConOut(Marked(StrTokArr2("", ",", .T.)))                   // expect: {, |}
ConOut(StrTokArr2("a" + Chr(0) + "b", ","))                // expect: {ab}
ConOut(StrTokArr2("a;;b", ";;"))                           // expect: {a, b}
ConOut(StrTokArr2(",a,", ",", .T.))                        // expect: {, a, }

// MLCOUNT: width 79, tab 4 and word wrap by default.
ConOut(MLCount(""))                                        // expect: 0
ConOut(MLCount("abc"))                                     // expect: 1
ConOut(MLCount(Chr(10)))                                   // expect: 1
ConOut(MLCount(Chr(13) + Chr(10)))                         // expect: 1
ConOut(MLCount("a" + Chr(13) + Chr(10) + "b"))             // expect: 2
ConOut(MLCount("a" + Chr(10) + Chr(10) + "b"))             // expect: 2
ConOut(MLCount(Pad("x", 79, "x")))                         // expect: 1
ConOut(MLCount(Pad("x", 80, "x")))                         // expect: 2
ConOut(MLCount("a bcdefgh", 5))                            // expect: 3
ConOut(MLCount("a bcdefgh", 5, 4, .F.))                    // expect: 2
ConOut(MLCount("a bcdefgh", 5, 4, Nil))                    // expect: 3
ConOut(MLCount("ab cd", 3))                                // expect: 2
ConOut(MLCount(" abcdef", 3))                              // expect: 3
ConOut(MLCount(Chr(9) + "x", 4))                           // expect: 2
ConOut(MLCount(Chr(9) + "x", 4, 2))                        // expect: 1
ConOut(MLCount("abc", 0))                                  // expect: 1
ConOut(MLCount("abc" + Chr(13) + Chr(13), 4))              // expect: 1
ConOut(MLCount(Decode64("6enp"), 6))                       // expect: 2
ConOut(MLCount(Decode64("6enp"), 9))                       // expect: 1

// DESCEND: each byte b other than 0 becomes 255 - b.
ConOut(Encode64(Descend("A")))                             // expect: vg==
ConOut(Encode64(Descend(5)))                               // expect: yg==
ConOut(Descend(Chr(0)) == Chr(0))                          // expect: .T.
ConOut(Descend(Descend("hello")))                          // expect: hello
ConOut("[" + Descend("") + "]")                            // expect: []

// GETDTOVAL: the digits around the first point; a leading minus is kept.
ConOut(GetDtoVal("12.50"))                                 // expect: 12.5
ConOut(GetDtoVal("-3"))                                    // expect: -3
ConOut(GetDtoVal(" -2.5"))                                 // expect: -2.5
ConOut(GetDtoVal("3-"))                                    // expect: 3
ConOut(GetDtoVal("1,234.5"))                               // expect: 1234.5
ConOut(GetDtoVal("1.2.3"))                                 // expect: 1.23
ConOut(GetDtoVal(".5"))                                    // expect: 0.5
ConOut(GetDtoVal("12."))                                   // expect: 12
ConOut(GetDtoVal("abc"))                                   // expect: 0
ConOut(GetDtoVal(""))                                      // expect: 0

// PAD: right fill with the first byte of the fill text, or a cut.
ConOut("[" + Pad("ab", 4) + "]")                           // expect: [ab  ]
ConOut(Pad("abc", 2))                                      // expect: ab
ConOut(Pad("a", 3, "xyz"))                                 // expect: axx
ConOut("[" + Pad("a", 0) + "]")                            // expect: []
ConOut("[" + Pad("a", -2) + "]")                           // expect: []
ConOut("[" + Pad("a", 3, "") + "]")                        // expect: [a  ]
ConOut(Pad("a", 2, Nil))                                   // expect: aN
ConOut(Pad(, 5, "-"))                                      // expect: Nil--
ConOut(Pad(12, 4, "0"))                                    // expect: 1200

// The array with a marker appended, so an empty text element shows.
Static Function Marked(a)
    AAdd(a, "|")
Return a
