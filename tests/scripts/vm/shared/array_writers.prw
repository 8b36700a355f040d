// Eight jobs change one array at once: each appends its own tagged elements,
// and all of them insert, delete and resize in a second array, while the
// main program scans the done flags they set. No step breaks the arrays:
// every appended element is there at the end, and the churned array only
// ever holds what was put in it.
User Function Main()
    Local aAll := {}, aChurn := {}, aDone := Array(8), i, n, aCount := Array(8)

    AFill(aDone, .F.)
    For i := 1 To 8
        StartJob("Writer", "env", .F., aAll, aChurn, aDone, i)
    Next
    Do While AScan(aDone, .F.) > 0
        Sleep(1)
    EndDo

    AFill(aCount, 0)
    For i := 1 To Len(aAll)
        n := aAll[i][1]
        aCount[n] := aCount[n] + 1
    Next
    ConOut(Len(aAll))                                   // expect: 4000
    ConOut(AScan(aCount, {|x| x != 500 }))              // expect: 0
    ConOut(Len(aChurn) <= 8 * 50)                       // expect: .T.
    ConOut(AScan(aChurn, {|x| x != Nil .And. ValType(x) != "N" }))  // expect: 0
Return

Function Writer(aAll, aChurn, aDone, n)
    Local i
    For i := 1 To 500
        AAdd(aAll, {n, i})
        AAdd(aChurn, i)
        If i % 3 == 0
            AIns(aChurn, 1)
            ADel(aChurn, 1)
            ADel(aChurn, Len(aChurn))
        EndIf
        If i % 50 == 0
            ASize(aChurn, Min(Len(aChurn), 8 * 50))
        EndIf
        If Len(aChurn) > 0
            aChurn[Len(aChurn)] := n
        EndIf
    Next
    aDone[n] := .T.
Return n
