// AScan over 5,000 rows: 1,000 searches by value in a column array and
// 1,000 searches with a block over the rows.
User Function Main()
    Local i, k, x := 42, nSum := 0, aCodes := {}, aRows := {}
    For i := 1 To 5000
        x := (x * 16807) % 2147483647
        AAdd(aCodes, x)
        AAdd(aRows, {x, i})
    Next
    For i := 1 To 1000
        k := aCodes[(i * 7919) % 5000 + 1]
        nSum += AScan(aCodes, k)
        nSum += AScan(aRows, {|r| r[1] == k})
    Next
    ConOut(nSum)
Return
