// The screen commands lower to calls whose arguments the screen built-ins
// read by position; program functions of the lowered names show them.
// expect: MSDIALOG(0, 0, 300, 400, "Cadastro")
// expect: AT_SAY(10, 20, "Nome:", "OF", "dlg")
// expect: AT_GET(10, 60, "cNome", "Maria", "PICTURE", "@!", "SIZE", 100, 10, "VALID", {||.T.}, "OF", "dlg")
// expect: AT_BUTTON(30, 20, "OK", "ACTION", {||.T.}, {||.T.}, "OF", "dlg")
// expect: AT_BUTTON(30, 80, "Sair", "ON_CLICK", {||"clicked"})
// expect: AT_BOX(0, 0, 10, 40, "frame")
// expect: AT_SAY(41, 20, "next")
// expect: init runs first
// expect: ACTIVATE_MSDIALOG("dlg", "init")
// expect: lOk .T.
// expect: MSDIALOG(1, 2, 3, 4, "Defined")
// expect: WIZARD(NIL, NIL, NIL, NIL, "Steps")
// expect: ACTIVATE_MSDIALOG("wiz", .T.)
Private lOk := .F.
Private cNome := "Maria"
Private nLin := 40
@ 0, 0 TO 300, 400 DIALOG oDlg TITLE "Cadastro" PIXEL
@ 10, 20 SAY "Nome:" OF oDlg PIXEL
@ 10, 60 GET cNome PICTURE "@!" SIZE 100, 10 VALID !Empty(cNome) OF oDlg
@ 30, 20 BUTTON "OK" ACTION lOk := .T., Conf() OF oDlg
@ 30, 80 BUTTON "Sair" ON CLICK "clicked"
@ 0, 0 TO 10, 40 BOX "frame" PIXEL
// At the top level, too, this is a screen command and no annotation.
@ nLin + 1, 20 SAY "next"
ACTIVATE MSDIALOG oDlg CENTERED ON INIT Init()
ConOut("lOk " + Describe(lOk))
DEFINE MSDIALOG oDef TITLE "Defined" FROM 1, 2 TO 3, 4 PIXEL OF oDlg
DEFINE WIZARD oWiz TITLE "Steps" NEXT {|| .T.} FINISH {|| .T.}
ACTIVATE WIZARD oWiz VALID .T.

Function Init()
    ConOut("init runs first")
Return "init"

Function Conf()
Return .T.

Function MSDIALOG(a, b, c, d, e)
    Show("MSDIALOG", {a, b, c, d, e}, 5)
Return "dlg"

Function WIZARD(a, b, c, d, e)
    Show("WIZARD", {a, b, c, d, e}, 5)
Return "wiz"

Function AT_SAY(a, b, c, d, e, f, g, h, i, j, k, l, m, n)
    Show("AT_SAY", {a, b, c, d, e, f, g, h, i, j, k, l, m, n})
Return Nil

Function AT_GET(a, b, c, d, e, f, g, h, i, j, k, l, m, n)
    Show("AT_GET", {a, b, c, d, e, f, g, h, i, j, k, l, m, n})
Return Nil

Function AT_BUTTON(a, b, c, d, e, f, g, h, i, j, k, l, m, n)
    Show("AT_BUTTON", {a, b, c, d, e, f, g, h, i, j, k, l, m, n})
Return Nil

Function AT_BOX(a, b, c, d, e, f, g, h, i, j, k, l, m, n)
    Show("AT_BOX", {a, b, c, d, e, f, g, h, i, j, k, l, m, n})
Return Nil

Function ACTIVATE_MSDIALOG(a, b, c, d)
    Show("ACTIVATE_MSDIALOG", {a, b, c, d})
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
