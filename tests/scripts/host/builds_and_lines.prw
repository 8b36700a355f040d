// CMPBUILDSTR compares the first four dot-separated numbers; GETLINESPROG
// counts a file's lines, a last one without a line end included.
// env: TMPDIR={tmp}
Local cDir := GetTempPath()

ConOut(CmpBuildStr("7.00.170117A", "7.00.170117"), CmpBuildStr("17.2.0.1", "17.10"), CmpBuildStr("1.2.3.4.9", "1.2.3.4"))  // expect: -1 -1 0
ConOut(CmpBuildStr("17.10", "17.2.0.1"), CmpBuildStr(" 8 .1", "8.1.0.0"), CmpBuildStr("-1", ""), CmpBuildStr())  // expect: 1 0 -1 0

ProcRun("sh", {"-c", "printf '\nabc\nd' > " + cDir + "/three; : > " + cDir + "/empty; printf 'x\n' > " + cDir + "/one"})
ConOut(GetLinesProg(cDir + "/three"), GetLinesProg(cDir + "/empty"), GetLinesProg(cDir + "/one"))  // expect: 3 0 1
ConOut(GetLinesProg(cDir + "/missing"), GetLinesProg(""), GetLinesProg(cDir))  // expect: 0 0 0
