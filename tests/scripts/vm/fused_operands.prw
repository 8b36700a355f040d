// Sequences the run loop performs fused when their operands are plain
// numbers in variables or constants keep the general meaning for every
// other operand: texts, dates, captured variables, errors, out of range.
// expect: accumulate  4  98  24  4  3  39  19
// expect: texts and captured xyzwyz! xyzwyz!
// expect: date 20240113
// expect: modulo by zero: modulo by zero 1
// expect: modulo by zero: modulo by zero 1
// expect: indexed 1000
// expect: indexed texts and captured 7 2
// expect: out of range gives 0
// expect: appended 7 t 5 2 8 1 20240111 4
// expect: captured array 8 9
// expect: not an array text
// expect: grown 200 343400
// expect: appending modulo by zero: modulo by zero 200
// expect: compared one >=>=!>=!|<!two >=>=!|<!<!three >=|<!<!<!|
// expect: texts found 2
// expect: not an inner array compares as U
// expect: computed 23757
// expect: computed texts pqr
// expect: computed captured 12 12
// expect: computed modulo by zero: modulo by zero 12
// expect: element 3 3 t 3 3
// expect: element out of range gives U
// expect: computed index 400 20 40 30
// expect: computed index captured 40 2 t 2
// expect: computed index out of range gives U U
// expect: computed index of no array gives U U
// expect: computed index modulo by zero: modulo by zero
// expect: whole index -1---123412 11 Nil 10 20 U
// expect: whole index fractions 12341214
User Function Main()
    Local s, a, b, c, i, j, k, d, x, aList, aRows, bBlock, oErr, cOut

    // s := s op (a op b) op c
    s := 1
    a := 7
    b := 3
    For i := 1 To 3
        s := s + (a * b) % 5
    Next
    cOut := Str(s, 3)
    s := 100
    s := s - (a + b) % 4
    cOut += Str(s, 4)
    s := 2
    s := s * (a - b) * 3
    cOut += Str(s, 4)
    s := 0
    a := 3000000000
    s := s + (a * 1) % 7
    cOut += Str(s, 3)
    a := -7
    s := s + (a * 1) % 3
    cOut += Str(s, 3)
    b := 3
    s := 10
    s := (s - (a % 4)) * b
    cOut += Str(s, 4)
    s := 10
    s := s - ((a % 4) * b)
    cOut += Str(s, 4)
    ConOut("accumulate" + cOut)
    s := "x"
    a := "y"
    b := "z"
    c := "w"
    s := s + (a + b) + c
    bBlock := {|| s}
    c := "!"
    s := s + (a + b) + c
    ConOut("texts and captured", s, Eval(bBlock))
    d := SToD("20240110")
    a := 4
    d := d + (a * 2) % 5
    ConOut("date", DToS(d))
    c := 0
    s := 1
    Try
        s := s + (a * 2) % c
    Catch oErr
        ConOut("modulo by zero:", oErr:Description, s)
    EndTry
    Try
        s := s + (a % c) + b
    Catch oErr
        ConOut("modulo by zero:", oErr:Description, s)
    EndTry

    // s := s op a[i]
    aList := {10, 20, 30}
    s := 0
    For i := 1 To Len(aList)
        s := s + aList[i]
    Next
    s := s - aList[1]
    s := s * aList[2]
    ConOut("indexed", s)
    aList := {"b", "c"}
    s := "a"
    For i := 1 To Len(aList)
        s := s + aList[i]
    Next
    bBlock := {|| aList}
    aList := {5, 6}
    s := 1
    s := s + aList[2]
    ConOut("indexed texts and captured", s, Len(Eval(bBlock)))
    aList := {1, 2}
    s := 0
    Try
        i := 3
        s := s + aList[i]
        ConOut("out of range gives", s)
    Catch oErr
        ConOut("out of range:", oErr:Description, s)
    EndTry

    // AAdd(a, x) and AAdd(a, x op y) as statements
    aList := {}
    x := "t"
    AAdd(aList, x)
    AAdd(aList, 5)
    aRows := {1}
    AAdd(aList, aRows)
    AAdd(aRows, 2)
    i := 4
    AAdd(aList, i * 2)
    AAdd(aList, i % 3)
    d := SToD("20240110")
    AAdd(aList, d + 1)
    bBlock := {|| i}
    AAdd(aList, i)
    ConOut("appended", Len(aList), aList[1], aList[2], Len(aList[3]), aList[4], aList[5], DToS(aList[6]), aList[7])
    bBlock := {|| aList}
    AAdd(aList, 9)
    ConOut("captured array", Len(Eval(bBlock)), aList[8])
    x := "text"
    AAdd(x, 1)
    AAdd(x, i * 2)
    ConOut("not an array", x)
    aList := {}
    For i := 1 To 100
        AAdd(aList, i)
        AAdd(aList, i * i)
    Next
    s := 0
    For i := 1 To Len(aList)
        s := s + aList[i]
    Next
    ConOut("grown", Len(aList), s)
    c := 0
    Try
        AAdd(aList, i % c)
    Catch oErr
        ConOut("appending modulo by zero:", oErr:Description, Len(aList))
    EndTry

    // If a[i][j] op k
    aRows := {{1, "one"}, {2, "two"}, {3, "three"}}
    cOut := ""
    For k := 1 To 4
        For j := 1 To Len(aRows)
            If aRows[j][1] == k
                cOut += aRows[j][2] + " "
            EndIf
            If aRows[j][1] < k
                cOut += "<"
            EndIf
            If aRows[j][1] >= k
                cOut += ">="
            EndIf
            If aRows[j][1] != k
                cOut += "!"
            EndIf
        Next
        cOut += "|"
    Next
    ConOut("compared", cOut)
    aRows := {{"a"}, {"b"}, 7}
    k := "b"
    cOut := ""
    For j := 1 To 2
        If aRows[j][1] == k
            cOut += "found " + Str(j, 1)
        EndIf
    Next
    ConOut("texts", cOut)
    Try
        j := 3
        If aRows[j][1] == k
            ConOut("never")
        EndIf
        ConOut("not an inner array compares as", ValType(aRows[j][1]))
    Catch oErr
        ConOut("not an inner array:", oErr:Description)
    EndTry
    // s := (a op b) op c
    a := 7919
    b := 3
    c := 1000003
    s := "held text"
    s := (a * b) % c
    ConOut("computed", s)
    a := "p"
    b := "q"
    c := "r"
    s := (a + b) + c
    ConOut("computed texts", s)
    bBlock := {|| s}
    a := 5
    b := 2
    c := 4
    s := (a - b) * c
    ConOut("computed captured", s, Eval(bBlock))
    c := 0
    Try
        s := (a + b) % c
    Catch oErr
        ConOut("computed modulo by zero:", oErr:Description, s)
    EndTry
    // v := a[i]: the element shared with the array, the array's own slot
    // stored to, a captured variable stored to, out of range
    aRows := {{1, 2}, "t", 5}
    x := aRows[1]
    AAdd(x, 3)
    i := 2
    c := aRows[i]
    aRows := aRows[1]
    bBlock := {|| k}
    k := aRows[3]
    ConOut("element", Len(x), Len(aRows), c, k, Eval(bBlock))
    i := 9
    x := aRows[i]
    ConOut("element out of range gives", ValType(x))
    // a[x op y] and a[(x op y) op z]: numbers, a captured index, an array
    // element, out of range, not an array, modulo by zero
    aList := {10, 20, 30, 40}
    s := 0
    For i := 1 To 8
        s := s + aList[(i % 4) + 1]
        s := s + aList[i - 4 * Int((i - 1) / 4)]
    Next
    j := 1
    ConOut("computed index", s, aList[j + 1], aList[j * 4], aList[2 + j])
    bBlock := {|| k}
    k := 2
    aRows := {{1, 2}, "t", 5}
    ConOut("computed index captured", aList[k * 2], Len(aRows[(k % 2) + 1]), aRows[k + 0], Eval(bBlock))
    x := aList[j - 1]
    c := aList[(j % 2) + 4]
    ConOut("computed index out of range gives", ValType(x), ValType(c))
    b := "text"
    ConOut("computed index of no array gives", ValType(b[j + 1]), ValType(b[(j % 2) + 1]))
    a := 0
    Try
        x := aList[(j % a) + 1]
    Catch oErr
        ConOut("computed index modulo by zero:", oErr:Description)
    EndTry
    WholeIndex(aList)
Return

// a[(x % y) + z] and a[(x % y) - z], worked out in whole numbers where they
// can be: negative remainders, a divisor below zero, an offset or a dividend
// with a fraction, a dividend past 2^31.
Static Function WholeIndex(aList)
    Local i, x, y := -4, aOut := {}, cOut := ""
    For i := -5 To 5
        x := aList[(i % 4) + 1]
        cOut += IIf(x == Nil, "-", Str(x / 10, 1))
        AAdd(aOut, aList[(i % y) - 1])
    Next
    ConOut("whole index", cOut, Len(aOut), aOut[4], aOut[8], aOut[9], ValType(aOut[1]))
    cOut := ""
    For x := 0.5 To 4.5
        i := aList[(x % 4) + 1.5]
        cOut += Str(i / 10, 1)
    Next
    y := 2147483649
    For x := 1 To 3
        i := aList[(y % 4) + x]
        cOut += Str(i / 10, 1)
        y := -y
    Next
    ConOut("whole index fractions", cOut)
Return
