// Binary packing, bit pictures, colours, day numbers and month-first dates,
// one case per line. Byte texts are made and shown through Base64.

// Text to number: little-endian, zero-padded or cut to the width.
ConOut(Bin2I("A"))                                         // expect: 65
ConOut(Bin2I(Decode64("//8=")))                            // expect: -1
ConOut(Bin2W(Decode64("//8=")))                            // expect: 65535
ConOut(Bin2L(Decode64("AgAAAP8=")))                        // expect: 2
ConOut(Bin2L(Decode64("AAAAgA==")))                        // expect: -2147483648
ConOut(Bin2I(65))                                          // expect: 13622
ConOut(Bin2I())                                            // expect: 26958
ConOut(Bin2W(""))                                          // expect: 0
ConOut(Bin2F(F2Bin(0.5)))                                  // expect: 0.5
ConOut(Bin2F(F2Bin(0.1)))                                  // expect: 0.100000001490116
ConOut(Bin2D(D2Bin(0.1)) == 0.1)                           // expect: .T.
ConOut(Bin2D(D2Bin(-123456.789)))                          // expect: -123456.789

// Number to text: I2BIN/W2BIN keep the low 16 bits of a 32-bit integer; out of
// range (and NaN) counts as -2147483648.
ConOut(Encode64(I2Bin(-1)))                                // expect: //8=
ConOut(Encode64(W2Bin(-1)))                                // expect: //8=
ConOut(Encode64(I2Bin(-1.9)))                              // expect: //8=
ConOut(Encode64(I2Bin(65537)))                             // expect: AQA=
ConOut(Encode64(I2Bin(3000000000)))                        // expect: AAA=
ConOut(Encode64(L2Bin(-2)))                                // expect: /v///w==
ConOut(Encode64(L2Bin(3000000000)))                        // expect: AAAAgA==
ConOut(Encode64(F2Bin(1)))                                 // expect: AACAPw==
ConOut(Encode64(F2Bin(1e39)))                              // expect: AACAfw==
ConOut(Encode64(D2Bin(1)))                                 // expect: AAAAAAAA8D8=

// BIN2STR: 8 characters per byte, "x" for a set bit.
ConOut("[" + Bin2Str("A") + "]")                           // expect: [ x     x]
ConOut("[" + Bin2Str(Decode64("/wA=")) + "]")              // expect: [xxxxxxxx        ]
ConOut("[" + Bin2Str("") + "]")                            // expect: []

// COLORTORGB: red in the lowest byte.
ConOut(ColorToRGB(16744512))                               // expect: {64, 128, 255, 0}
ConOut(ColorToRGB(-1))                                     // expect: {255, 255, 255, 255}
ConOut(ColorToRGB(4278190080))                             // expect: {0, 0, 0, 255}

// DBL2DT: days since 1899-12-30 00:00 UTC, fraction rounded to milliseconds.
ConOut(Dbl2Dt(0))                                          // expect: 18991230 00:00:00.000
ConOut(Dbl2Dt(1.5))                                        // expect: 18991231 12:00:00.000
ConOut(Dbl2Dt(-1.25))                                      // expect: 18991228 18:00:00.000
ConOut(Dbl2Dt(45000))                                      // expect: 20230315 00:00:00.000
ConOut(Dbl2Dt(0.9999999999))                               // expect: 18991231 00:00:00.000
ConOut(Dbl2Dt(45000.0000000116))                           // expect: 20230315 00:00:00.001
ConOut(Dbl2Dt(110000))                                     // expect: 22010302 00:00:00.000

// DT2DBL: YYYYMMDD and an optional H:MM[:SS][.fff]; 0 when it does not read.
ConOut(Dt2Dbl("20230315 12:00:00"))                        // expect: 45000.5
ConOut(Dt2Dbl("20240131"))                                 // expect: 45322
ConOut(Dt2Dbl("  20240131  "))                             // expect: 45322
ConOut(Dt2Dbl(20240131))                                   // expect: 45322
ConOut(Dt2Dbl("20240131 7:05"))                            // expect: 45322.2951388889
ConOut(Dt2Dbl("20240131 12:00:00.5"))                      // expect: 45322.500005787
ConOut(Dt2Dbl("20240131 12:00:00.12345"))                  // expect: 45322.5000014236
ConOut(Dt2Dbl("20240131 12:00:00.ab"))                     // expect: 45322.5
ConOut(Dt2Dbl("18991229"))                                 // expect: -1
ConOut(Dt2Dbl("22000101"))                                 // expect: 109575
ConOut(Dt2Dbl("16000101"))                                 // expect: -109571
ConOut(Dt2Dbl("20240131 25:00"))                           // expect: 0
ConOut(Dt2Dbl("20240131 12:0"))                            // expect: 0
ConOut(Dt2Dbl("20230229"))                                 // expect: 0
ConOut(Dt2Dbl("31/01/2024"))                               // expect: 0
ConOut(Dt2Dbl())                                           // expect: 0

// GETDTODATE: MMDDYY, MM/DD/YY or MM/DD/YYYY; yy from 69 on is 19yy.
ConOut(GetDtoDate("123124"))                               // expect: 31/12/2024
ConOut(GetDtoDate("12/31/24"))                             // expect: 31/12/2024
ConOut(GetDtoDate("12/31/1969"))                           // expect: 31/12/1969
ConOut(GetDtoDate("12/31/69"))                             // expect: 31/12/1969
ConOut(GetDtoDate("12/31/68"))                             // expect: 31/12/2068
ConOut(GetDtoDate(" 01/02/2024 "))                         // expect: 02/01/2024
ConOut(GetDtoDate("02/29/2024"))                           // expect: 29/02/2024
ConOut(GetDtoDate("02/29/2023"))                           // expect: Nil
ConOut(GetDtoDate("12-31-24"))                             // expect: Nil
ConOut(GetDtoDate("13/01/24"))                             // expect: Nil
ConOut(GetDtoDate("1/2/2024"))                             // expect: Nil
ConOut(GetDtoDate(""))                                     // expect: Nil

// BMPTOJPG: every failure is -1.
ConOut(BmpToJpg("no-such-picture.bmp", "no-such-folder/out.jpg")) // expect: -1
