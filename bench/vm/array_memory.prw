// Memory of an array of 1,000,000 numbers: compare the peak resident size
// of this run with that of empty.prw (see bench/README.md).
User Function Main()
    Local i, a := {}
    For i := 1 To 1000000
        AAdd(a, i + 0.5)
    Next
    ConOut(a[1000000])
Return
