// UUIDs: random version-4 texts, and sequential ones whose first 48 bits count
// up by one per call across the whole process, jobs included.
Local cId, i, lForm := .T., aSeen := {}, aJobs := {}, aAll := {}, cPrev, cNext, lUp := .T.

For i := 1 To 200
    cId := UUIDRandom()
    lForm := lForm .And. Len(cId) == 36 .And. SubStr(cId, 15, 1) == "4" .And. SubStr(cId, 20, 1) $ "89ab" ;
        .And. SubStr(cId, 9, 1) + SubStr(cId, 14, 1) + SubStr(cId, 19, 1) + SubStr(cId, 24, 1) == "----" .And. Lower(cId) == cId
    AAdd(aSeen, cId)
Next
ConOut(lForm, Distinct(aSeen))                               // expect: .T. 200

cPrev := UUIDRandomSeq()
For i := 1 To 50
    cNext := UUIDRandomSeq()
    lUp := lUp .And. Hex(Left(StrTran(cNext, "-", ""), 12)) - Hex(Left(StrTran(cPrev, "-", ""), 12)) == 1
    lUp := lUp .And. SubStr(cNext, 15, 4) == "4000" .And. SubStr(cNext, 20, 1) $ "89ab" .And. Len(cNext) == 36
    cPrev := cNext
Next
ConOut(lUp)                                                   // expect: .T.

// Four jobs make 100 each beside the program: no prefix repeats.
For i := 1 To 4
    AAdd(aJobs, FwJobStart("MakeIds", 100))
Next
For i := 1 To 4
    While !FwJobDone(aJobs[i])
        Sleep(10)
    EndDo
    AEval(FwJobPoll(aJobs[i]), {|c| AAdd(aAll, Left(c, 13))})
Next
For i := 1 To 100
    AAdd(aAll, Left(UUIDRandomSeq(), 13))
Next
ConOut(Len(aAll), Distinct(aAll))                             // expect: 500 500

Function MakeIds(n)
    Local a := {}, i
    For i := 1 To n
        AAdd(a, UUIDRandomSeq())
    Next
Return a

Static Function Distinct(aList)
    Local aSorted := ASort(AClone(aList)), n := 0, i
    For i := 1 To Len(aSorted)
        If i == 1 .Or. aSorted[i] != aSorted[i - 1]
            n++
        EndIf
    Next
Return n

Static Function Hex(cText)
    Local n := 0, i
    For i := 1 To Len(cText)
        n := n * 16 + At(SubStr(cText, i, 1), "0123456789abcdef") - 1
    Next
Return n
