// LEN, AADD and INT performed in place by the run loop, FOR loops up to LEN of a
// variable and nested element reads keep the built-ins' meaning for every
// kind of operand.
// expect: 5 3 0 0 0
// expect: steps 6 len 6
// expect: text steps 4
// expect: captured steps 3
// expect: down 3 2 1
// expect: answer 7 N 2
// expect: not an array: U
// expect: moved in: 1 2 A
// expect: b 2 U U U U
// expect: found 2
// expect: texts compared 1
// expect: named 3 4
// expect: at the limit array size limit exceeded (1000000 elements) 1000000 1000000
// expect: int 7 -7 0 1000000000000000 | 12 0 0 1 .T. 0 2
User Function Main()
    Local a := {1, 2, 3}, c := "abcde", i, n, x, b, bBlock, aRows, aBig, oErr
    ConOut(Len(c), Len(a), Len(12), Len(Nil), Len(.T.))

    // The limit is read again at every step: the loop follows the growth.
    n := 0
    For i := 1 To Len(a)
        n := n + 1
        If i < 4
            AAdd(a, i)
        EndIf
    Next
    ConOut("steps", n, "len", Len(a))

    n := 0
    c := "abcd"
    For i := 1 To Len(c)
        n := n + 1
    Next
    ConOut("text steps", n)

    // A variable captured by a block lives in a cell.
    b := {"x", "y", "z"}
    bBlock := {|| Len(b)}
    n := 0
    For i := 1 To Len(b)
        n := n + 1
    Next
    ConOut("captured steps", n + Eval(bBlock) - 3)

    x := ""
    For i := Len(b) To 1 Step -1
        x := x + " " + Str(i, 1)
    Next
    ConOut("down" + x)

    x := AAdd(a, 7)
    ConOut("answer", x, ValType(x), Len({AAdd({}, 1), 2}))
    x := AAdd("text", 1)
    ConOut("not an array:", ValType(x))
    aRows := {}
    AAdd(aRows, 1)
    AAdd(aRows, 2)
    AAdd(aRows, {})
    ConOut("moved in:", aRows[1], aRows[2], ValType(aRows[3]))

    // Nested reads: an inner text, an inner number, out of range.
    aRows := {{1, "b"}, "text", 5}
    i := 1
    n := 2
    ConOut(aRows[i][n], 2, ValType(aRows[2][1]), ValType(aRows[3][1]), ValType(aRows[i][3]), ValType(aRows[i][0]))
    aRows := {{1, 10}, {2, 20}, {3, 30}}
    n := 0
    For i := 1 To Len(aRows)
        If aRows[i][2] == 20
            n := aRows[i][1]
            Exit
        EndIf
    Next
    ConOut("found", n)
    aRows := {{"p"}, {"q"}}
    n := 0
    For i := 1 To Len(aRows)
        If aRows[i][1] == "q"
            n := n + 1
        EndIf
    Next
    ConOut("texts compared", n)

    // Built-ins ignore argument names.
    ConOut("named", Len(s := "abc"), AAdd(a, v := 4))

    // At the size limit nothing more goes in and the limit's error is raised.
    aBig := {}
    For i := 1 To 1000000
        AAdd(aBig, i)
    Next
    Try
        AAdd(aBig, 0)
    Catch oErr
        ConOut("at the limit", oErr:Description, Len(aBig), aBig[1000000])
    EndTry
    aRows := {7.9, -7.9, -0.5, 1e15 + 0.5}
    c := "int"
    For i := 1 To Len(aRows)
        c += " " + cValToChar(Int(aRows[i]))
    Next
    ConOut(c, "|", Int("12.5"), Int(), Int(Nil), Int(.T.), Int(-0.4) == 0, Str(Int(-0.4)), Int(3 / 2) * 2)
Return
