// The text-file cursor: one current file and position for the process.
// env: WORK={tmp}
Local cDir := GetEnv("WORK")
MemoWrite(cDir + "/empty.txt", "")
MemoWrite(cDir + "/one.txt", "x")
ConOut(FT_FEof())                                           // expect: .T.
ConOut(FT_FUse(cDir + "/empty.txt"), FT_FEof())             // expect: 1 .T.
ConOut(FT_FUse(cDir + "/one.txt"), FT_FEof())               // expect: 2 .F.
ConOut(FT_FGoto(1), FT_FEof())                              // expect: Nil .T.
FT_FGoto(-5)
ConOut(FT_FEof())                                           // expect: .F.
// A failed open closes the current file too.
ConOut(FT_FUse(cDir + "/missing.txt"), FT_FEof())           // expect: -1 .T.
ConOut(FT_FUse("C:" + StrTran(cDir, "/", "\") + "\one.txt"), FT_FEof())  // expect: 3 .F.
ConOut(FT_FUse(), FT_FEof())                                // expect: 0 .T.
ConOut(FT_FUse(cDir + "/one.txt"), FT_FUse(Nil), FT_FUse(""))  // expect: 4 0 0
