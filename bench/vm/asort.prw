// ASORT of 200,000 pseudo-random numbers with a comparison block.
User Function Main()
    Local i, a := {}, x := 42
    For i := 1 To 200000
        x := (x * 16807) % 2147483647
        AAdd(a, x)
    Next
    ASort(a, , , {|p, q| p < q})
    ConOut(a[1], a[100000], a[200000])
Return
