// A parent that keeps its children and children that keep their parent,
// built and dropped a million times: the groups are reclaimed as the program
// runs, so the second half of the run leaves the peak resident memory where
// the first half left it (without reclaiming it grows by over 200 MB; a
// sanitizer's quarantine of freed memory fills within the first half).
User Function Main()
    Local nRound, i, oParent, oChild, cStatus, aPeak := {}

    For nRound := 1 To 2
        For i := 1 To 500000
            oParent := JsonObject():New()
            oChild := JsonObject():New()
            oParent["child"] := oChild
            oChild["parent"] := oParent
        Next
        cStatus := MemoRead("/proc/self/status")
        AAdd(aPeak, Val(SubStr(cStatus, At("VmHWM:", cStatus) + 6, 20)))
    Next
    ConOut(aPeak[1] > 0 .And. aPeak[2] - aPeak[1] < 100000)   // expect: .T.
Return
