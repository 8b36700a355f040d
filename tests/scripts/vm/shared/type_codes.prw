// VALTYPE answers its one-letter codes with records that every VM of the
// process hands out: jobs asking at once count them without losing a count
// (a lost one frees a code that the next answer still gives).
User Function Main()
    Local aDone := Array(4), i
    AFill(aDone, .F.)
    For i := 1 To 4
        StartJob("Asker", "env", .F., aDone, i)
    Next
    Do While AScan(aDone, .F.) > 0
        Sleep(1)
    EndDo
    ConOut(AScan(aDone, {|x| x != 20000}))                  // expect: 0
    ConOut(ValType(1) + ValType("") + ValType({}) + ValType(.T.))   // expect: NCAL
Return

Function Asker(aDone, n)
    Local i, aKept := {}, nGood := 0
    For i := 1 To 20000
        AAdd(aKept, ValType(i))
        If Len(aKept) > 64
            ASize(aKept, 0)
        EndIf
        If ValType("x") == "C"
            nGood++
        EndIf
    Next
    aDone[n] := nGood
Return
