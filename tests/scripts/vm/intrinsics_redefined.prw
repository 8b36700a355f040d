// A program that defines LEN, AADD, SQRT and INT itself calls its own functions,
// also where a FOR loop runs up to LEN of a variable.
// expect: own len
// expect: steps 2
// expect: own aadd 9
// expect: 3
// expect: own sqrt 16
// expect: own int 7.5
User Function Main()
    Local a := {1, 2, 3}, i, n := 0
    ConOut(Len(a))
    For i := 1 To Len(a)
        n := n + 1
    Next
    ConOut("steps", n)
    AAdd(a, 9)
    ConOut(Len(a) + 1)
    ConOut(Sqrt(16))
    ConOut(Int(7.5))
Return

Static Function Len(x)
    Static nCalls := 0
    nCalls := nCalls + 1
    If nCalls == 1
        Return "own len"
    EndIf
Return 2

Static Function AAdd(a, x)
    ConOut("own aadd", x)
Return x

Static Function Sqrt(x)
Return "own sqrt " + cValToChar(x)

Static Function Int(x)
Return "own int " + cValToChar(x)
