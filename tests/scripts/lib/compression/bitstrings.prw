// Bit strings: 8 bits per byte, bit 1 the top bit of the first byte. Bytes
// above 7F are made and shown through Base64: 80 = "gA==", FF = "/w==".

// BITON: 0 when a bit of the range is set, 1 when none is. A positive nStrLen
// bounds the bits at (nStrLen + 1) * 8.
ConOut(BitOn(Decode64("gA=="), 1, 1))                      // expect: 0
ConOut(BitOn(Decode64("gA=="), 2, 7))                      // expect: 1
ConOut(BitOn(Chr(1), 8, 1))                                // expect: 0
ConOut(BitOn("", 1, 8))                                    // expect: 1
ConOut(BitOn(Chr(1), 0, 8))                                // expect: 1
ConOut(BitOn(Chr(1), 0, 9))                                // expect: 0
ConOut(BitOn(Chr(1), 8, 1, -3))                            // expect: 0
ConOut(BitOn(Decode64("AP8="), 9, 1, 1))                   // expect: 0
ConOut(BitOn(Decode64("AAD/"), 17, 1, 1))                  // expect: 1

// LOOK4BIT: how many bits of the range are set.
ConOut(Look4Bit(Decode64("/w=="), 1, 8))                   // expect: 8
ConOut(Look4Bit(Decode64("/w=="), 1, 100))                 // expect: 8
ConOut(Look4Bit(Chr(15), 1, 4))                            // expect: 0
ConOut(Look4Bit(Chr(15), 5, 4))                            // expect: 4
ConOut(Look4Bit(Decode64("////"), 1, 100, 1))              // expect: 16
ConOut(Look4Bit(Decode64("////"), 17, 8, 1))               // expect: 0
ConOut(Look4Bit(Decode64("////"), 3, 0))                   // expect: 0

// NOTBIT: the first nBytes bytes complemented.
ConOut(Encode64(NotBit(Chr(0) + Decode64("/w=="), 1)))     // expect: //8=
ConOut(Encode64(NotBit("ab", 2)))                          // expect: np0=
ConOut(NotBit("ab", 0))                                    // expect: ab
ConOut(NotBit("ab", -1))                                   // expect: ab

// STUFFBIT and UNSTUFF: the range set or cleared; a start of 0 counts as 1.
ConOut(Encode64(StuffBit(Chr(0), 1, 1)))                   // expect: gA==
ConOut(Encode64(StuffBit(Chr(0), 0, 2)))                   // expect: wA==
ConOut(Encode64(StuffBit(Chr(0), 8, 5)))                   // expect: AQ==
ConOut(Encode64(StuffBit(Chr(0), 1, 0)))                   // expect: AA==
ConOut(Encode64(StuffBit(Chr(0) + Chr(0) + Chr(0), 1, 24, 1))) // expect: //8A
ConOut(Encode64(UnStuff(Decode64("/w=="), 1, 4)))          // expect: Dw==
ConOut(Encode64(UnStuff(Decode64("/w=="), 1, 1, -5)))      // expect: fw==
ConOut(Encode64(UnStuff(Decode64("/w=="), 0, 8)))          // expect: AA==
ConOut(Encode64(UnStuff(Decode64("//8="), 5, 8)))          // expect: 8A8=
