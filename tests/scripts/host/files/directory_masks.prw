// DIRECTORY and ADIR over a folder of known entries: masks, attribute
// letters, name case, the sort by size and the offset suffix. DIRECTORY
// answers names as stored and matches its mask without regard to case.
// env: WORK={tmp}/w
Local cDir := GetEnv("WORK")
MakeDir(cDir)
MemoWrite(cDir + "/b.txt", "12345")
MemoWrite(cDir + "/A.TXT", "1")
MemoWrite(cDir + "/a.txt", "1")
MemoWrite(cDir + "/c.prw", "123")
MemoWrite(cDir + "/d.prw:x", "")
MemoWrite(cDir + "/noext", "12")
MemoWrite(cDir + "/.hidden", "")
MakeDir(cDir + "/sub")
MakeDir(cDir + "/folder.txt")

Function Names(aRows)
    Local cOut := "", i
    For i := 1 To Len(aRows)
        cOut += IIf(i > 1, ",", "") + IIf(ValType(aRows[i]) == "A", aRows[i][1], aRows[i])
    Next
Return "[" + cOut + "]"

// ADIR's count and the names it fills in.
Function Listed(cMask, xAttributes, lLower)
    Local aNames := {}
    Local nCount := ADir(cMask, aNames, , , , xAttributes, lLower)
Return cValToChar(nCount) + " " + Names(aNames)

// Masks: all names, a pattern in either case, classes, the offset suffix
// and its look-alikes, a malformed pattern.
ConOut(Names(Directory(cDir + "/*.*")))                        // expect: [A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
ConOut(Names(Directory(cDir + "/*")))                          // expect: [A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
ConOut(Names(Directory(cDir + "/*.txt")))                      // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/*.TXT")))                      // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/[ab].txt")))                   // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/[^a].txt")))                   // expect: [b.txt]
ConOut(Names(Directory(cDir + "/?.PRW")))                      // expect: [c.prw]
ConOut(Names(Directory(cDir + "/*.prw:x")))                    // expect: [d.prw:x]
ConOut(Names(Directory(cDir + "/*.txt:1")))                    // expect: [a.txt,b.txt]
ConOut(Names(Directory(cDir + "/*.txt:0")))                    // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/*.txt:-3")))                   // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/*.txt:9")))                    // expect: []
ConOut(Names(Directory(cDir + "/[a.txt")))                     // expect: []
ConOut(Names(Directory(cDir + "/*/x")))                        // expect: []
ConOut(Names(Directory(cDir)))                                 // expect: [A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
ConOut(Names(Directory(cDir + "/b.txt")))                      // expect: []
ConOut(Names(Directory(cDir + "/missing/*.*")))                // expect: []
ConOut(Names(Directory("")))                                   // expect: []
ConOut(Names(Directory(NIL)))                                  // expect: []

// A mask right under the root lists the root, not the current folder.
Local aRoot := {}, aDrive := {}
ADir("/*", aRoot, , , , {})
ADir("C:\*", aDrive, , , , {})
ConOut(AScan(aRoot, "usr") > 0, AScan(aDrive, "usr") > 0)      // expect: .T. .T.

// Backslashes and a drive prefix map onto the same folder.
ConOut(Names(Directory("C:" + StrTran(cDir, "/", "\") + "\*.prw")))  // expect: [c.prw]

// Attribute letters: D and S add folders, H dot-names, V answers {},
// lower-case letters count for nothing.
ConOut(Names(Directory(cDir + "/*.txt", "D")))                 // expect: [A.TXT,a.txt,b.txt,folder.txt]
ConOut(Names(Directory(cDir + "/*.txt", "S")))                 // expect: [A.TXT,a.txt,b.txt,folder.txt]
ConOut(Names(Directory(cDir + "/*.txt", "d")))                 // expect: [A.TXT,a.txt,b.txt]
ConOut(Names(Directory(cDir + "/*", "H")))                     // expect: [.hidden,A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
ConOut(Names(Directory(cDir + "/*", "HD")))                    // expect: [.hidden,A.TXT,a.txt,b.txt,c.prw,d.prw:x,folder.txt,noext,sub]
ConOut(Names(Directory(cDir + "/*", "DV")))                    // expect: []

// Argument 4 true upper-cases the names, false keeps them; ties keep
// exact-name order.
ConOut(Names(Directory(cDir + "/*", , , .T.)))                 // expect: [A.TXT,A.TXT,B.TXT,C.PRW,D.PRW:X,NOEXT]
ConOut(Names(Directory(cDir + "/*", , , .F.)))                 // expect: [A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
// Order 3 sorts by size, smallest first, equal sizes in exact-name order.
ConOut(Names(Directory(cDir + "/*", , , .F., 3)))              // expect: [d.prw:x,A.TXT,a.txt,noext,c.prw,b.txt]

// The five columns of a row.
Local aRow := Directory(cDir + "/b.txt*")[1]
ConOut(Len(aRow), aRow[2], ValType(aRow[3]), aRow[5])          // expect: 5 5 D A
ConOut(Len(aRow[4]), SubStr(aRow[4], 3, 1), SubStr(aRow[4], 6, 1))  // expect: 8 : :
ConOut(Directory(cDir + "/su*", "D")[1][5])                    // expect: D

// ADIR answers how many entries the mask lists and fills the arrays it
// is given: names lower-cased, sizes, days, clock times and attributes.
// Argument 6 (any non-Nil value) adds ".", "..", folders and dot-names;
// argument 7 false keeps the case.
ConOut(Listed(cDir + "/*.txt"))                                // expect: 2 [a.txt,b.txt]
ConOut(Listed(cDir + "/*.TXT"))                                // expect: 1 [a.txt]
ConOut(Listed(cDir + "/*.txt", .F.))                           // expect: 5 [.,..,a.txt,b.txt,folder.txt]
ConOut(Listed(cDir + "/*", {}))                                // expect: 11 [.,..,.hidden,a.txt,a.txt,b.txt,c.prw,d.prw:x,folder.txt,noext,sub]
ConOut(Listed(cDir + "/*:1", {}))                              // expect: 10 [..,.hidden,a.txt,a.txt,b.txt,c.prw,d.prw:x,folder.txt,noext,sub]
ConOut(Listed(cDir + "/*", , .F.))                             // expect: 6 [A.TXT,a.txt,b.txt,c.prw,d.prw:x,noext]
ConOut(Listed(cDir + "/*.zip"))                                // expect: 0 []
ConOut(Listed(cDir + "/missing/*"))                            // expect: 0 []
// Every array passed is filled, in name order; an empty one grows to hold
// the entries, a sized one takes as many as it holds and keeps its length.
Local aNames := {}, aSizes := Array(5), aDates := {}, aTimes := {}, aAttributes := Array(1)
ConOut(ADir(cDir + "/?.txt", aNames, aSizes, aDates, aTimes))  // expect: 2
ConOut(Names(aNames), aSizes[1], aSizes[2], aSizes[3], Len(aSizes))  // expect: [a.txt,b.txt] 1 5 Nil 5
ConOut(ValType(aDates[2]), Len(aTimes[2]), SubStr(aTimes[2], 3, 1))  // expect: D 8 :
ConOut(ADir(cDir + "/s*", , , , , aAttributes), aAttributes[1], Len(aAttributes))  // expect: 3 D 1
aAttributes := {}
ADir(cDir + "/*.prw", , , , , aAttributes)
ConOut(Names(aAttributes))                                     // expect: [D,D,A]

// Without a mask both list the current folder with "*.*".
ConOut(Len(Directory()) == Len(Directory("*.*")))              // expect: .T.
ConOut(ADir() == ADir(NIL) .And. ADir("") == ADir("*.*"))      // expect: .T.
