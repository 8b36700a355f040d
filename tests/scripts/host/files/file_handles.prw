// File handles: numbering, modes, reads, writes, seeks and the FERROR
// codes (0 fine, 2 open or I/O failure, 6 no such handle).
// env: WORK={tmp}
Local cDir := GetEnv("WORK"), h, h2, hr

ConOut(FError())                                              // expect: 0
ConOut(FOpen(cDir + "/missing.txt"), FError())               // expect: -1 2
h := FCreate(cDir + "/a.bin")
ConOut(h, FError())                                           // expect: 1 0
ConOut(FWrite(h, "abc", 2), FWrite(h, "xyz", 5), FWrite(h, "1", -1))  // expect: 2 3 1
ConOut(FWrite(h, "abc", Nil), FWrite(h, "abc", 0), FError())  // expect: 0 0 0
ConOut(FWrite(h, Chr(0) + Decode64("/w==")))                  // expect: 2
ConOut(FSeek(h, 0, 2), FSeek(h, 0, 1), FSeek(h, 2, 0))        // expect: 8 8 2
ConOut(FReadStr(h, 3), FError())                              // expect: xyz 0
ConOut(FSeek(h, -1, 0), FError())                             // expect: -1 2
ConOut(FSeek(h, 1, 7), FError())                              // expect: -1 2
ConOut(FSeek(h, -2, 2))                                       // expect: 6
ConOut(Asc(FReadStr(h, 1)), Asc(FReadStr(h, 1)))              // expect: 0 255
ConOut("[" + FReadStr(h, 10) + "]", FError())                 // expect: [] 0
ConOut(FClose(h), FError())                                   // expect: .T. 0
ConOut(FClose(h), FError())                                   // expect: .F. 6

// A failed open used no number; the next handle follows the last one.
ConOut(FOpen(cDir + "/missing.txt"))                          // expect: -1
hr := FOpen(cDir + "/a.bin")
ConOut(hr, FError())                                          // expect: 2 0
// Mode 0 and 2 read only: a write fails with code 2.
ConOut(FWrite(hr, "q"), FError())                             // expect: 0 2
ConOut(FReadStr(hr, 0), FError())                             // expect:  2
ConOut(FRead(hr, Nil, 4), FSeek(hr, 0, 1))                    // expect: 4 4
ConOut(FRead(hr, Nil, 100), FRead(hr, Nil, 5), FRead(hr, Nil, 0))  // expect: 4 0 0
FClose(hr)
hr := FOpen(cDir + "/a.bin", 2)
ConOut(FWrite(hr, "q"), FError())                             // expect: 0 2
FClose(hr)
// Odd modes read and write.
h2 := FOpen(cDir + "/a.bin", 3)
ConOut(h2, FWrite(h2, "Z"), FError())                         // expect: 4 1 0
FClose(h2)
h2 := FOpen(cDir + "/a.bin", 1)
ConOut(FWrite(h2, "Y"), FClose(h2))                           // expect: 1 .T.
ConOut(Left(MemoRead(cDir + "/a.bin"), 3))                    // expect: Ybx

// Handles that were never open.
ConOut("[" + FReadStr(99, 5) + "]", FError())                 // expect: [] 6
ConOut(FWrite(99, "a"), FError())                             // expect: 0 6
ConOut(FSeek(99, 0), FError())                                // expect: -1 6
ConOut(FRead(99, Nil, 3), FError())                           // expect: 0 6
ConOut(FClose(99), FError())                                  // expect: .F. 6

// FCREATE truncates an existing file.
h := FCreate(cDir + "/a.bin")
ConOut(FSeek(h, 0, 2))                                        // expect: 0
FClose(h)
ConOut(FCreate(cDir + "/no/such/folder.txt"), FError())       // expect: -1 2
