// A name holding Chr(0) names no file: MemoRead, MemoWrite, FErase,
// FCreate, FOpen, FRename, File, Directory, ADir, MakeDir, DirRemove and
// the copies refuse it as an invalid name, never acting on the name cut at
// the zero byte (server.ini), and FError tells the failed open.
// env: WORK={tmp}/w
User Function Arquivos()
    Local cDir := GetEnv("WORK")
    Local cIni := cDir + "/server.ini"
    Local cNome := cIni + Chr(0) + ".txt"
    MakeDir(cDir)
    MakeDir(cDir + "/bkp")
    MemoWrite(cIni, "[general]")
    ConOut("[" + MemoRead(cNome) + "]", File(cNome), MemoWrite(cNome, "x"), MemoWrit(cNome, "x"), FErase(cNome))
    ConOut(FCreate(cNome), FError(), FOpen(cNome), FError(), FOpen(cIni), FError())
    ConOut(FRename(cNome, cDir + "/a.ini"), FRename(cIni, cDir + "/a.ini" + Chr(0)))
    ConOut(Len(Directory(cDir + "/*" + Chr(0))), ADir(cDir + "/*.ini" + Chr(0)), ExistDir(cDir + "/bkp" + Chr(0)))
    ConOut(DirRemove(cDir + "/bkp" + Chr(0) + "x"), MakeDir(cDir + "/novo" + Chr(0) + "x") != 0)
    ConOut(CpyS2T(cNome, cDir + "/bkp"), CpyS2T(cIni, cDir + "/bkp" + Chr(0)), CpyS2TEx(cIni, cDir + "/bkp/a.ini" + Chr(0)))
    ConOut(MemoRead(cIni), ADir(cDir + "/*"), ExistDir(cDir + "/bkp"), ADir(cDir + "/bkp/*"))
Return
// expect: [] .F. .F. .F. -1
// expect: -1 2 -1 2 1 0
// expect: -1 -1
// expect: 0 0 .F.
// expect: .F. .T.
// expect: .F. .F. .F.
// expect: [general] 1 .T. 0
