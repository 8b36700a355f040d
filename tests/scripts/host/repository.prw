// The repository built-ins answer from the loaded program and the native
// table; GETFUNCARRAY's masks match whole names without regard to case.
// env: TMPDIR={tmp}
Local aAll, aInfo, cDir := GetTempPath(), b := {|| 1}

ConOut(Len(GetFuncArray("")), Len(GetFuncArray("   ")), Len(GetFuncArray("[")), Len(GetFuncArray("[]")))  // expect: 0 0 0 0
ConOut(GetFuncArray("ALLTRI?"), GetFuncArray(" alltri? "))   // expect: {ALLTRIM} {ALLTRIM}
ConOut(GetFuncArray("u_*"))                                  // expect: {U_Helper, u_lower}
ConOut(GetFuncArray("[tu]_[^h]*"))                           // expect: {u_lower}
ConOut(GetFuncArray("Tool::*"), GetFuncArray("__codeblock_?"))  // expect: {Tool::New, Tool::Run} {__codeblock_0}
ConOut(GetFuncArray("getfunc[a-b]rray"), GetFuncArray("GETFUNC*RAY*X"))  // expect: {GETFUNCARRAY} {}
aAll := GetFuncArray("*")
ConOut(AScan(aAll, "ALLTRIM") > 0, AScan(aAll, "Tool::Run") > 0, AScan(aAll, "__codeblock_0") > 0, ASort(AClone(aAll))[1] == aAll[1])  // expect: .T. .T. .T. .T.

// GETAPOINFO: a folder or a missing file gives an empty array.
ProcRun("sh", {"-c", "printf 'BM..' > " + cDir + "/a.bmp; printf '\377\330\377\340' > " + cDir + "/b.jpg; printf '\377' > " + cDir + "/c.bin"})
ConOut(Len(GetApoInfo(cDir)), Len(GetApoInfo(cDir + "/none")), Len(GetApoInfo("")))  // expect: 0 0 0
aInfo := GetApoInfo("  " + cDir + "/a.bmp ")
ConOut(Len(aInfo), aInfo[1], aInfo[2], aInfo[3], ValType(aInfo[4]), Len(aInfo[5]))  // expect: 5 a.bmp AdvPL 0 D 8
ConOut(RetImgType(cDir + "/a.bmp"), RetImgType(cDir + "/b.jpg"), RetImgType(cDir + "/c.bin"), RetImgType(cDir + "/none"), RetImgType())  // expect: 1 2 0 0 0

// GETRPOLOG answers its log only for no type, Nil, 1 or 3.
ConOut(GetRpoLog(), GetRpoLog(NIL), GetRpoLog(1), GetRpoLog(3), GetRpoLog(2))  // expect: {{,   /  /    }, 0} {{,   /  /    }, 0} {{,   /  /    }, 0} {{,   /  /    }, 0} {}
ConOut("[" + GetApoRes("x") + "]", GetDependency("x"), GetSrcArray("*", 1), ChkRpoChg())  // expect: [] {} {} .T.

// Access control and print ports.
ConOut(AdUserValid("admin", "secret", "dom"), AdUserValid())     // expect: .F. .F.
ConOut(ComputerName() == GetComputerName(), ValType(LogUserName()), Len(LogUserName()) > 0)  // expect: .T. C .T.
ConOut(GetClassName(GetAuthArgs()), ValType(GetAuthArgs()), ValType(GetPortActive()))  // expect: THASMAP O A

// Spreadsheet integration.
ConOut(Siga("upper", "abc"), Siga("u_lower", "ABC"), Siga("LOWER2", "XyZ"))  // expect: ABC abc xyz
ConOut(MsGetArray("A1", 10), ValType(MsGetArray("A1", b)), MsGetArray("A1", b) == b)  // expect: 10 B .T.

Function U_Helper()
Return

Function u_lower(c)
Return Lower(c)

Function Lower2(c)
Return Lower(c)

Class Tool
    Method New() Constructor
    Method Run()
EndClass

Method New() Class Tool
Return Self

Method Run() Class Tool
Return 1
