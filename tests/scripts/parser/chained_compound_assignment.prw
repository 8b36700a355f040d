// Compound assignments chain right to left: b gets "z" appended first, and
// a then gets the new b appended.
User Function Main()
    Local a := "x", b := "y", n := 10, m := 2
    a += b += "z"
    ConOut(a, b)       // expect: xyz yz
    n -= m *= 3
    ConOut(n, m)       // expect: 4 6
Return
