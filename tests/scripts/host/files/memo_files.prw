// Whole-file reads and writes of any bytes, and FERASE.
// env: WORK={tmp}
Local cDir := GetEnv("WORK")
// Every byte value from 0 to 255, in order.
Local cAll := Decode64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==")
ConOut(Len(cAll))                                                              // expect: 256
ConOut(MemoWrite(cDir + "/all.bin", cAll))                     // expect: .T.
ConOut(MemoRead(cDir + "/all.bin") == cAll, Len(MemoRead(cDir + "/all.bin")))  // expect: .T. 256
ConOut(MemoWrit(cDir + "/all.bin", "short"), MemoRead(cDir + "/all.bin"))      // expect: .T. short
// One argument writes an empty file; Nil writes the letters Nil.
ConOut(MemoWrite(cDir + "/e.txt"), Len(MemoRead(cDir + "/e.txt")))            // expect: .T. 0
ConOut(MemoWrite(cDir + "/n.txt", Nil), MemoRead(cDir + "/n.txt"))            // expect: .T. Nil
ConOut(MemoWrite(cDir + "/no/such/x.txt", "a"))                              // expect: .F.
ConOut(MemoWrite(cDir, "a"))                                                  // expect: .F.
ConOut("[" + MemoRead(cDir + "/missing.txt") + "]", "[" + MemoRead(cDir) + "]")  // expect: [] []
// The replacement leaves no temporary file beside the target.
ConOut(ADir(cDir + "/*", , , , , {}))                                    // expect: 5
// FERASE: 0 or -1, FERROR untouched.
FOpen(cDir + "/missing.txt")
ConOut(FErase(cDir + "/n.txt"), FErase(cDir + "/n.txt"), FError())            // expect: 0 -1 2
