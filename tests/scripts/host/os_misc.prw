// The in-process clipboard, library handles, the error-block slot, fixed
// answers and MATVECTERN.
Local nTools, nOther, b1 := {|| 1}, b2 := {|| 2}, cId

// The clipboard is the process's: a job's copy is pasted by the program.
ConOut("[" + PasteFromClipboard() + "]")                    // expect: []
cId := FwJobStart("CopyIt", "from the job")
While !FwJobDone(cId)
    Sleep(5)
EndDo
ConOut(PasteFromClipboard())                                // expect: from the job
ConOut(CopyToClipboard(NIL), PasteFromClipboard())          // expect: Nil Nil
CopyToClipboard()
ConOut("[" + PasteFromClipboard() + "]")                    // expect: []

// Library handles: one per file name, whatever its folder or case.
nTools := ExecInDllOpen("c:\libs\tools.dll")
ConOut(nTools, ExecInDllOpen("/opt/other/TOOLS.DLL"), ExecInDllOpen(""), ExecInDllOpen())  // expect: 1 1 Nil Nil
nOther := ExecInDllOpen("other.so")
ConOut(nOther, "[" + ExecInDllRun(nTools, "fn") + "]", ExeDllRun2(nTools), ExeDllRun3(nOther, 1, 2))  // expect: 2 [] 0 0
ConOut(ExecInDllClose(nTools), ExecInDllRun(nTools), ExeDllRun2(nTools), ExeDllRun3(99))  // expect: Nil Nil Nil Nil
ConOut(ExecInDllOpen("tools.dll"), ExecInDllOpen("OTHER.SO"))  // expect: 3 2

// The error-block slot is only kept and handed back.
ConOut(ErrorBlock(b1), ErrorBlock(b2) == b1, ErrorBlock() == b2, ErrorBlock() == b2)  // expect: Nil .T. .T. .T.
ConOut(ErrorBlock(NIL) == b2, ErrorBlock())                 // expect: .T. Nil

ConOut(GetChildCt(), GetChildCt(NIL), GetChildCt(5), Len(GetResArray(1, 2)), __DeleteRmt("x"))  // expect: -1 -1 0 0 Nil
ConOut(GetClientDir() == CurDir() .Or. Len(GetClientDir()) > 0, Left(GetClientDir(), 1))  // expect: .T. /
ConOut(Ping(5), Ping("127.0.0.1", 1, 300))                  // expect: 0 .F.

ConOut(MatVecTern({{1, 2, 3}, {4, 5}}, {1, 0, -7}))          // expect: {-2, 4}
ConOut(MatVecTern({{1, 2}, "row", {}}, {0.5, 2}), MatVecTern({{1}}, "v"), MatVecTern("m", {1}))  // expect: {3, 0, 0} {} {}
ConOut(MatVecTern({{"2", .T., 4}}, {-1, 3, 0}), MatVecTern({}, {1}))  // expect: {-1} {}

Function CopyIt(c)
    CopyToClipboard(c)
Return
