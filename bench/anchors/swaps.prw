// Elements compared and swapped in place: the first 1,500 places of a
// 3,000-element array put in order by selection.
User Function Main()
    Local a := {}, i, j, t, n := 3000, nSum := 0
    For i := 1 To n
        AAdd(a, (i * 7919) % 10007)
    Next
    For i := 1 To 1500
        For j := i + 1 To n
            If a[j] < a[i]
                t := a[i]
                a[i] := a[j]
                a[j] := t
            EndIf
        Next
    Next
    For i := 1 To 1500
        nSum += a[i] * i
    Next
    ConOut(nSum)
Return
