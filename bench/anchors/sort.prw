// Sort with a block: 200,000 pseudo-random numbers in descending order.
User Function Main()
    Local i, a := {}, x := 7
    For i := 1 To 200000
        x := (x * 48271) % 2147483647
        AAdd(a, x)
    Next
    ASort(a, , , {|p, q| p > q})
    ConOut(a[1], a[1000], a[200000])
Return
