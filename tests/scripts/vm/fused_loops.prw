// FOR loops whose step and test run as one keep their meaning when the limit,
// the counter or the array of a LEN limit change in the body; DO WHILE loops
// whose back edge runs their condition at once, likewise, and a jump out of
// an IF to the condition of the next.
// expect: limit moves 123 4
// expect: counter moves  1 4 710 13
// expect: counter text NN 91
// expect: counter captured 123 4
// expect: array becomes text 1200 5
// expect: down 18 -2
// expect: while 15 6 texts aaaa 0
// expect: while becomes text 12 x
// expect: after else b c 2
User Function Main()
    Local i, n, a, cOut, bBlock, nDown, s
    // The limit is read again at every step, the counter may change in the
    // body, become a text or be captured by a block.
    n := 5
    cOut := ""
    For i := 1 To n
        cOut += Str(i, 1)
        n := n - 1
    Next
    ConOut("limit moves", cOut, i)
    cOut := ""
    For i := 1 To 10
        cOut += Str(i, 2)
        i := i + 2
    Next
    ConOut("counter moves", cOut, i)
    cOut := ""
    For i := 1 To 3
        cOut += ValType(i)
        If i == 2
            i := "9"
        EndIf
    Next
    ConOut("counter text", cOut, i)
    cOut := ""
    For i := 1 To 3
        bBlock := {|| i}
        cOut += Str(Eval(bBlock), 1)
    Next
    ConOut("counter captured", cOut, i)
    a := {1, 2}
    cOut := ""
    For i := 1 To Len(a)
        cOut += Str(a[i], 1)
        If i == 2
            a := "abcd"
        EndIf
    Next
    ConOut("array becomes text", cOut, i)
    nDown := 0
    For i := 10 To 1 Step -4
        nDown += i
    Next
    ConOut("down", nDown, i)

    i := 1
    s := 0
    Do While i <= 5
        s += i
        i++
    EndDo
    cOut := ""
    n := 0
    Do While cOut < "aaaa"
        cOut += "a"
    EndDo
    Do While n > 0
        n--
    EndDo
    ConOut("while", s, i, "texts", cOut, n)
    i := 1
    s := 0
    Do While i < 10
        s += i
        If s > 5
            i := "x"
            Exit
        EndIf
        i++
    EndDo
    s := 0
    i := 1
    Do While ValType(i) == "N" .And. i < 10
        s += i
        i := IIf(i == 4, "x", i + 1)
    EndDo
    ConOut("while becomes text", s + 2, i)
    cOut := ""
    For n := 1 To 2
        If n == 1
            cOut += "a"
        Else
            cOut += "b"
        EndIf
        If n < 2
            Loop
        EndIf
        cOut += " c"
    Next
    ConOut("after else", SubStr(cOut, 2), n - 1)
Return
