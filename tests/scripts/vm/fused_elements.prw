// An element compared where it lies: with a number or a variable, with an
// element of another array; numbers and texts in place, Nil, an inner
// array, a captured variable and an index out of range by the general path.
// expect: [][=c!23s][c!3s][c!3s][>!s][c!3s]
// expect: captured 3
// expect: nil found
User Function Main()
    Local a := {3, "b", Nil, {1}, 7}, b := {"a", "c", 3}, i, j, x := 5, c := "b", cOut := "", bRead, oErr
    For i := 1 To 6
        cOut += "["
        If a[i] > 4
            cOut += ">"
        EndIf
        If a[i] == x .Or. a[i] == c
            cOut += "="
        EndIf
        If a[i] <= c
            cOut += "c"
        EndIf
        If a[i] != 3
            cOut += "!"
        EndIf
        For j := 1 To 3
            If a[i] < b[j]
                cOut += Str(j, 1)
            EndIf
        Next
        If a[i + 0] >= a[6 - i]
            cOut += "s"
        EndIf
        cOut += "]"
    Next
    ConOut(cOut)
    bRead := {|| x}
    x := 3
    If a[1] == x
        ConOut("captured", Eval(bRead))
    EndIf
    Try
        If a[4] > 2
            ConOut("array above")
        EndIf
    Catch oErr
        ConOut("array compared:", oErr:Description)
    EndTry
    If a[1] == Nil .Or. a[3] == Nil
        ConOut("nil found")
    EndIf
Return
