User Function Main()
    Local c := "ab
    ConOut(Len(c), Asc(Right(c, 1)))   // expect: 3 13
Return
