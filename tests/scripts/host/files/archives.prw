// ZIP, gzip, TAR and MZP archives packed and unpacked by morlac itself:
// entry names and order, refusals, passwords and the answers of failures.
// env: WORK={tmp}
// env: TMPDIR={tmp}
Local cDir := GetEnv("WORK"), a, i, cOut

Function Rows(aList)
    Local cText := "", k
    For k := 1 To Len(aList)
        cText += IIf(k > 1, ",", "") + aList[k][1] + "=" + cValToChar(aList[k][2])
    Next
Return "[" + cText + "]"

MakeDir(cDir + "/a")
MakeDir(cDir + "/a/sub")
MakeDir(cDir + "/b")
MemoWrite(cDir + "/a/one.txt", "one")
MemoWrite(cDir + "/a/sub/two.txt", "two!")
MemoWrite(cDir + "/b/one.txt", "other one")

// FZIP: base names without a base folder (two entries may share a name),
// names relative to the base folder, full paths outside it.
ConOut(FZip(cDir + "/flat.zip", {cDir + "/a/one.txt", cDir + "/b/one.txt"}))         // expect: 0
ConOut(Rows(FListZip(cDir + "/flat.zip")))                                           // expect: [one.txt=3,one.txt=9]
ConOut(FZip(cDir + "/rel.zip", {cDir + "/a/one.txt", cDir + "/a/sub/two.txt"}, cDir + "/a"))  // expect: 0
ConOut(Rows(FListZip(cDir + "/rel.zip")))                                            // expect: [one.txt=3,sub/two.txt=4]
ConOut(FZip(cDir + "/out.zip", {cDir + "/b/one.txt"}, cDir + "/a"))                  // expect: 0
ConOut(FListZip(cDir + "/out.zip")[1][1] == SubStr(cDir, 2) + "/b/one.txt" .Or. FListZip(cDir + "/out.zip")[1][1] == cDir + "/b/one.txt")  // expect: .T.
// A folder: its entry, then its tree depth first in byte order.
ConOut(FZip(cDir + "/tree.zip", cDir + "/a", cDir))                                  // expect: 0
ConOut(Rows(FListZip(cDir + "/tree.zip")))                                           // expect: [a/=0,a/one.txt=3,a/sub/=0,a/sub/two.txt=4]
// Refusals: a password (Nil included), an empty list, a missing file.
ConOut(FZip(cDir + "/p.zip", {cDir + "/a/one.txt"}, "", "secret"), File(cDir + "/p.zip"))  // expect: -1 .F.
ConOut(FZip(cDir + "/p.zip", {cDir + "/a/one.txt"}, "", Nil), File(cDir + "/p.zip"))       // expect: -1 .F.
ConOut(FZip(cDir + "/p.zip", {}), FZip(cDir + "/p.zip", Nil), File(cDir + "/p.zip"))       // expect: -1 -1 .F.
ConOut(FZip(cDir + "/p.zip", {cDir + "/a/one.txt", cDir + "/nope"}), File(cDir + "/p.zip")) // expect: -1 .F.
// A failed FZIP leaves an older archive as it was.
ConOut(FZip(cDir + "/flat.zip", {cDir + "/nope"}), Len(FListZip(cDir + "/flat.zip")))      // expect: -1 2

// FUNZIP and FLISTZIP.
ConOut(FUnzip(cDir + "/tree.zip", cDir + "/x"))                                      // expect: 0
ConOut(MemoRead(cDir + "/x/a/sub/two.txt"), ExistDir(cDir + "/x/a/sub"))             // expect: two! .T.
ConOut(FUnzip(cDir + "/tree.zip", cDir + "/x", "pw"), FUnzip(cDir + "/nope.zip", cDir + "/x"))  // expect: -1 -1
ConOut(Len(FListZip(cDir + "/tree.zip", , "pw")), Len(FListZip(cDir + "/nope.zip")))            // expect: 0 0
ConOut(Len(FListZip(cDir + "/a/one.txt")), FUnzip(cDir + "/a/one.txt", cDir + "/x"))            // expect: 0 -1

// GZCOMPRESS and GZDECOMP.
ConOut(GzCompress(cDir + "/a/one.txt"), File(cDir + "/a/one.txt.gz"))               // expect: .T. .T.
ConOut(GzDecomp(cDir + "/a/one.txt.gz", cDir + "/g"), MemoRead(cDir + "/g/one.txt"))  // expect: .T. one
ConOut(GzCompress(cDir + "/a/sub/two.txt", cDir + "/A.GZ"))                           // expect: .T.
ConOut(GzDecomp(cDir + "/A.GZ", cDir + "/g"), MemoRead(cDir + "/g/A.GZ"))             // expect: .T. two!
ConOut(GzCompress(cDir + "/a/one.txt", cDir + "/.gz"), GzDecomp(cDir + "/.gz", cDir + "/g2"), MemoRead(cDir + "/g2/out"))  // expect: .T. .T. one
ConOut(GzCompress(""), GzCompress(cDir + "/nope"), GzDecomp(cDir + "/a/one.txt", cDir + "/g"))  // expect: .F. .F. .F.
ConOut(GzDecomp(cDir + "/a", cDir + "/g"), GzDecomp(cDir + "/A.GZ", ""))             // expect: .F. .F.

// TARCOMPRESS and TARDECOMP: the absolute path of the archive; names
// without their leading "/".
cOut := TarCompress({cDir + "/a"}, cDir + "/t.tar")
ConOut(cOut == cDir + "/t.tar")                                                      // expect: .T.
ConOut(TarDecomp(cDir + "/t.tar", cDir + "/t"))                                      // expect: .T.
ConOut(MemoRead(cDir + "/t" + cDir + "/a/sub/two.txt"))                              // expect: two!
ConOut(TarCompress({}, cDir + "/empty.tar") == cDir + "/empty.tar", TarDecomp(cDir + "/empty.tar", cDir + "/e"))  // expect: .T. .T.
ConOut("[" + TarCompress({cDir + "/nope"}, cDir + "/bad.tar") + "]", File(cDir + "/bad.tar"))  // expect: [] .F.
ConOut("[" + TarCompress(cDir + "/a", cDir + "/bad.tar") + "]", "[" + TarCompress({cDir + "/a"}, "") + "]")  // expect: [] []
ConOut(TarDecomp(cDir + "/t.tar", ""), TarDecomp(cDir + "/nope.tar", cDir + "/t"), TarDecomp(cDir + "/a/one.txt", cDir + "/t"))  // expect: .F. .F. .F.

// MSCOMPRESS and MSDECOMP: names, passwords, same base names.
ConOut(MsCompress({cDir + "/a/one.txt", cDir + "/a/sub/two.txt"}, cDir + "/m", "pw") == cDir + "/m.mzp")  // expect: .T.
ConOut(MsDecomp(cDir + "/m.mzp", cDir + "/m1", "pw"), MemoRead(cDir + "/m1/two.txt"))  // expect: .T. two!
ConOut(MsDecomp(cDir + "/m.mzp", cDir + "/m2"), MsDecomp(cDir + "/m.mzp", cDir + "/m2", "px"), ExistDir(cDir + "/m2"))  // expect: .F. .F. .F.
ConOut(MsCompress({cDir + "/a/one.txt"}, cDir + "/data.bin") == cDir + "/data.bin.mzp")  // expect: .T.
ConOut(MsCompress({cDir + "/a/one.txt"}, cDir + "/k.MZP") == cDir + "/k.MZP")          // expect: .T.
ConOut(MsCompress({cDir + "/a/one.txt", cDir + "/b/one.txt"}, cDir + "/same"))         // expect: {tmp}/same.mzp
ConOut(MsDecomp(cDir + "/same.mzp", cDir + "/s"), MemoRead(cDir + "/s/one.txt"))       // expect: .T. other one
ConOut("[" + MsCompress({}) + "]", "[" + MsCompress({cDir + "/a"}) + "]", "[" + MsCompress({cDir + "/nope"}) + "]")  // expect: [] [] []
ConOut(MsDecomp(""), MsDecomp(cDir + "/nope.mzp"), MsDecomp(cDir + "/a/one.txt"))      // expect: .F. .F. .F.
ConOut(MsDecomp(cDir + "/a/one.txt.gz", cDir + "/z"))                                  // expect: .F.

// CPYF2WEB: a copy into the web folder, or a ZIP archive unpacked there.
ConOut(Right(CpyF2Web(cDir + "/a/one.txt"), 18))                                       // expect: /zelvo-web/one.txt
ConOut(Right(CpyF2Web(cDir + "/tree.zip", , , , .T.), 10))                             // expect: /zelvo-web
ConOut(Right(CpyF2Web(cDir + "/tree.zip", , , , .F.), 19))                             // expect: /zelvo-web/tree.zip
ConOut("[" + CpyF2Web(cDir + "/a") + "]", "[" + CpyF2Web(cDir + "/nope") + "]")      // expect: [] []
