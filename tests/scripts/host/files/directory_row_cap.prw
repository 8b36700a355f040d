// A listing answers at most 10,000 rows; the offset suffix pages on.
// env: WORK={tmp}
Local cDir := GetEnv("WORK") + "/many", i, a
MakeDir(cDir)
For i := 1 To 12000
    MemoWrite(cDir + "/f" + StrZero(i, 5) + ".txt", "")
Next
a := Directory(cDir + "/*.txt")
ConOut(Len(a), a[1][1], a[10000][1])                     // expect: 10000 f00001.txt f10000.txt
a := Directory(cDir + "/*.txt:5000")
ConOut(Len(a), a[1][1], a[7000][1])                      // expect: 7000 f05001.txt f12000.txt
a := {}
ConOut(ADir(cDir + "/*.txt:11999", a), a[1])             // expect: 1 f12000.txt
ConOut(ADir(cDir + "/*.txt", a), Len(a))                 // expect: 10000 1
