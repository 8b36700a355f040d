// A parent that keeps its children and children that keep their parent,
// built and dropped a million times: the groups are reclaimed as the program
// runs, so the peak resident memory stays small (without reclaiming it
// passes 400 MB).
User Function Main()
    Local i, oParent, oChild, cStatus, nPeak

    For i := 1 To 1000000
        oParent := JsonObject():New()
        oChild := JsonObject():New()
        oParent["child"] := oChild
        oChild["parent"] := oParent
    Next
    cStatus := MemoRead("/proc/self/status")
    nPeak := Val(SubStr(cStatus, At("VmHWM:", cStatus) + 6, 20))
    ConOut(nPeak > 0 .And. nPeak < 100000)   // expect: .T.
Return
