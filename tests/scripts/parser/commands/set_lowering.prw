// The lowered SET calls and their arguments, shown by program functions of
// the names they call.
// expect: SETDATE("BRITISH")
// expect: SETDATE("dd/mm/yyyy")
// expect: SETCENT(.T.)
// expect: SET("DELETED", .T.)
// expect: SET("EXCLUSIVE", .F.)
// expect: SET("FILTER", "A1_COD > '1'")
// expect: SET("FILTER")
// expect: SET("KEY", 115, "F4")
// expect: SET("MESSAGE", "dlg", "Aguarde")
Local cFiltro := "A1_COD > '1'"
SET DATE BRITISH
SET DATE FORMAT "dd/mm/yyyy"
SET CENTURY ON
SET DELETED ON NOINSET
set exclusive off
SET FILTER TO cFiltro
SET FILTER TO
SET KEY 115 TO "F4"
SET MESSAGE OF "dlg" TO "Aguarde"

Function SETDATE(a, b)
    Show("SETDATE", {a, b})
Return Nil

Function SETCENT(a, b)
    Show("SETCENT", {a, b})
Return Nil

Function SET(a, b, c, d)
    Show("SET", {a, b, c, d})
Return Nil

// Prints name(args) up to the last argument that is not Nil (or n of them);
// a code block shows the value it gives when evaluated.
Static Function Show(cName, aArgs, n)
    Local cOut := ""
    Local i
    If n == Nil
        n := Len(aArgs)
        While n > 0 .And. aArgs[n] == Nil
            n--
        EndDo
    EndIf
    For i := 1 To n
        cOut += If(i > 1, ", ", "") + Describe(aArgs[i])
    Next
    ConOut(cName + "(" + cOut + ")")
Return Nil

Static Function Describe(x)
    Local cType := ValType(x)
    If cType == "C"
        Return '"' + x + '"'
    ElseIf cType == "B"
        Return "{||" + Describe(Eval(x)) + "}"
    ElseIf cType == "L"
        Return If(x, ".T.", ".F.")
    ElseIf cType == "U"
        Return "NIL"
    EndIf
Return cValToChar(x)
