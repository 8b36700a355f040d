// Tests of one variable against constants, each failing into the next (a
// DO CASE, IF/ELSEIF, IFs one after another): the first that holds wins, a
// constant repeated is taken at its first test, no match goes on past the
// chain; a value of another kind compares unequal on the general path.
// expect: numbers zabc-z---
// expect: texts ne0t--
// expect: one two
// expect: captured two
User Function Main()
    Local aValues := {0, 1, 2, 3, 7, -0, "1", Nil, .T.}, aTexts := {"NF", "NFE", "", "CTE", "nf", 1}
    Local i, n, c, cOut := ""
    For i := 1 To Len(aValues)
        n := aValues[i]
        Do Case
        Case n == 1
            cOut += "a"
        Case n == 2
            cOut += "b"
        Case n == 1
            cOut += "!"
        Case n == 0
            cOut += "z"
        Case n == 3
            cOut += "c"
        Otherwise
            cOut += "-"
        EndCase
    Next
    ConOut("numbers", cOut)
    cOut := ""
    For i := 1 To Len(aTexts)
        c := aTexts[i]
        If c == "NF"
            cOut += "n"
        ElseIf c == "NFE"
            cOut += "e"
        ElseIf c == ""
            cOut += "0"
        ElseIf c == "CTE"
            cOut += "t"
        Else
            cOut += "-"
        EndIf
    Next
    ConOut("texts", cOut)
    // A body that changes the variable: the next test reads the new value.
    n := 1
    cOut := ""
    If n == 1
        cOut += "one "
        n := 2
    EndIf
    If n == 2
        cOut += "two"
    EndIf
    ConOut(cOut)
    // Read by a code block: the variable is captured.
    n := 2
    cOut := ""
    Eval({|| n := n})
    Do Case
    Case n == 1
        cOut += "one"
    Case n == 2
        cOut += "two"
    EndCase
    ConOut("captured", cOut)
Return
