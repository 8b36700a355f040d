// Copies into a folder, to an exact path and to the web folder; renames,
// removal, folder tests, permission bits, drive letters and the dialogs.
// env: WORK={tmp}
// env: TMPDIR={tmp}
Local cDir := GetEnv("WORK")
MakeDir(cDir + "/src")
MakeDir(cDir + "/out")
MemoWrite(cDir + "/src/a.txt", "alpha" + Chr(0) + "omega")

// CPYS2T and CPYT2S keep the base name; the folder must exist. Any chunk
// size works, 0 and negative ones included.
ConOut(CpyS2T(cDir + "/src/a.txt", cDir + "/out"))                  // expect: .T.
ConOut(MemoRead(cDir + "/out/a.txt") == "alpha" + Chr(0) + "omega")  // expect: .T.
ConOut(CpyT2S(cDir + "/src/a.txt", cDir + "/out", , , 3))           // expect: .T.
ConOut(CpyT2S(cDir + "/src/a.txt", cDir + "/out", , , -1))          // expect: .T.
ConOut(CpyS2T(cDir + "/src/a.txt", cDir + "/nowhere"))              // expect: .F.
ConOut(ExistDir(cDir + "/nowhere"))                                 // expect: .F.
ConOut(CpyS2T(cDir + "/src/missing.txt", cDir + "/out"))            // expect: .F.
ConOut(CpyS2T(cDir + "/src", cDir + "/out"))                        // expect: .F.
// A copy onto itself keeps the content.
ConOut(CpyS2T(cDir + "/src/a.txt", cDir + "/src"), Len(MemoRead(cDir + "/src/a.txt")))  // expect: .T. 11
// Backslashes and the drive prefix map onto the same paths.
ConOut(CpyS2T("C:" + StrTran(cDir, "/", "\") + "\src\a.txt", "D:" + StrTran(cDir, "/", "\") + "\out"))  // expect: .T.

// CPYS2TEX: the exact target; the copy takes the source's time.
ConOut(CpyS2TEx(cDir + "/src/a.txt", cDir + "/out/b.txt"))          // expect: .T.
ConOut(Directory(cDir + "/out/b.txt*")[1][4] == Directory(cDir + "/src/a.txt*")[1][4])  // expect: .T.
ConOut(CpyS2TEx(cDir + "/src/missing", cDir + "/out/c.txt"), File(cDir + "/out/c.txt"))  // expect: .F. .F.

// CPYS2TW: -2 empty or missing, -1 a folder, 0 copied.
ConOut(CpyS2TW(""), CpyS2TW(cDir + "/src/missing"), CpyS2TW(cDir + "/src"))  // expect: -2 -2 -1
ConOut(CpyS2TW(cDir + "/src/a.txt"))                                // expect: 0

// FRENAME / FRENAMEEX: 0 or -1; an empty name touches nothing.
ConOut(FRename(cDir + "/out/b.txt", cDir + "/out/d.txt"))          // expect: 0
ConOut(FRenameEx(cDir + "/out/d.txt", cDir + "/out/a.txt"))        // expect: 0
ConOut(FRename(cDir + "/out/d.txt", cDir + "/out/e.txt"))          // expect: -1
ConOut(FRename("", cDir + "/out/e.txt"), FRename(cDir + "/out/a.txt", ""))  // expect: -1 -1

// DIRREMOVE: a file or an empty folder.
MakeDir(cDir + "/empty")
ConOut(DirRemove(cDir + "/out"))                                    // expect: .F.
ConOut(DirRemove(cDir + "/empty"), ExistDir(cDir + "/empty"))      // expect: .T. .F.
ConOut(DirRemove(cDir + "/out/a.txt"), File(cDir + "/out/a.txt"))  // expect: .T. .F.
ConOut(ExistDir(cDir + "/out"), ExistDir(cDir + "/src/a.txt"))     // expect: .T. .F.

// CHMOD: the digits read as octal, else the number itself.
ConOut(ChMod(cDir + "/src/a.txt", 755))                             // expect: .T.
ConOut(ChMod(cDir + "/src/a.txt", 493), ChMod(cDir + "/src/a.txt", 1000))  // expect: .T. .T.
ConOut(ChMod(cDir + "/src/a.txt"), ChMod(cDir + "/src/nothing", 644))     // expect: .T. .F.

// LISTDRIVES: {"C:"} without drive letters, Nil for other kinds.
ConOut(ListDrives()[1], Len(ListDrives(, , 1)), ListDrives(, , 2))  // expect: C: 1 Nil
ConOut("[" + CGetFile() + "]", "[" + TFileDialog("*.*") + "]")     // expect: [] []
