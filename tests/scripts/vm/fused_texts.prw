// A text variable compared with a text constant where both lie: every
// comparison in byte order, the empty text, a byte above 127; a number, a
// captured variable, Nil and a date take the general path.
// expect: texts [!<le][!<l][=<l][!][!<l][!>g][!>]
// expect: number differs, captured equals ab, nil differs
// expect: date not below
User Function Main()
    Local aTexts := {"", "a", "ab", "b", "Z", "é", "gamma"}, c, i, cOut := "", n := 5, bRead, oErr
    For i := 1 To Len(aTexts)
        c := aTexts[i]
        cOut += "["
        If c == "ab"
            cOut += "="
        EndIf
        If c != "ab"
            cOut += "!"
        EndIf
        If c < "b"
            cOut += "<"
        EndIf
        If c > "b"
            cOut += ">"
        EndIf
        If c <= "ab"
            cOut += "l"
        EndIf
        If c >= "z"
            cOut += "g"
        EndIf
        If c == ""
            cOut += "e"
        EndIf
        cOut += "]"
    Next
    ConOut("texts", cOut)
    cOut := ""
    If n == "5"
        cOut += "number equals"
    Else
        cOut += "number differs"
    EndIf
    c := "ab"
    bRead := {|| c}
    If c == "ab"
        cOut += ", captured equals " + Eval(bRead)
    EndIf
    c := Nil
    If c == "ab"
        cOut += ", nil equals"
    Else
        cOut += ", nil differs"
    EndIf
    ConOut(cOut)
    c := Date()
    Try
        If c < "a"
            ConOut("date below")
        Else
            ConOut("date not below")
        EndIf
    Catch oErr
        ConOut("date compared:", oErr:Description)
    EndTry
Return
