// 10 million iterations that build and drop strings and arrays; run under
// valgrind or a LeakSanitizer build to check that nothing leaks.
User Function Main()
    Local i, c, a, nKeep := 0
    For i := 1 To 10000000
        c := "item " + i
        a := {c, i, {i}}
        If i % 1000000 == 0
            nKeep := nKeep + a[2]
        EndIf
    Next
    ConOut(nKeep)
Return
