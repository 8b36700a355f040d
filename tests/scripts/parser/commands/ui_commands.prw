// ADD OPTION appends its entry through the array built-in; the other UI and
// environment commands lower to calls named after them. A MENU block's
// statements are read and never run.
// expect: 2 entries
// expect: {"Visualizar", "VIEW", 0, 2, 0}
// expect: {"Incluir", NIL, 0, NIL, NIL, "TB"}
// expect: ADD_COLUMN("oCol", "Codigo", 30, "LEFT", "oBrw")
// expect: MENU_BLOCK()
// expect: MENU_ITEM()
// expect: PANELONLINE()
// expect: PUBLISH_MODEL("Orders", "OrdersModel", NIL)
// expect: PARAM_TYPE(0, "cNome", "CHARACTER", "padrao")
// expect: PARAM_TYPE("nValor", "numeric")
// expect: PREPARE_ENVIRONMENT("EMPRESA", "99", "FILIAL", "01", "TABLES", "SA1", "SB1", "MODULO", "FAT")
Local aRotina := {}
Local oCol := "oCol", oBrw := "oBrw"
ADD OPTION aRotina TITLE "Visualizar" ACTION "VIEW" OPERATION 2 ACCESS 0
ADD OPTION aRotina TITLE "Incluir" TOOLBAR "TB" DISABLE
ConOut(cValToChar(Len(aRotina)) + " entries")
ShowArray(aRotina[1])
ShowArray(aRotina[2])
ADD COLUMN oCol TITLE "Codigo" SIZE 30 ALIGN "LEFT" OF oBrw PIXELS
MENU oMenu POPUP
   MENUITEM "Abrir" ACTION NeverCalled()
   NeverCalled()
ENDMENU
MENUITEM "Solo" ACTION NeverCalled()
PANELONLINE oPanel anything at all here
If .T.
   PUBLISH MODEL REST NAME Orders SOURCE OrdersModel
EndIf
Params("x")
PREPARE ENVIRONMENT EMPRESA "99" FILIAL "01" TABLES "SA1", "SB1" MODULO "FAT"

Static Function Params(cNome, nValor)
    PARAMTYPE 0 VAR cNome AS CHARACTER OPTIONAL DEFAULT "padrao"
    PARAMTYPE VAR nValor AS numeric
Return Nil

Function NeverCalled()
    ConOut("never")
Return Nil

Function ADD_COLUMN(a, b, c, d, e)
    Show("ADD_COLUMN", {a, b, c, d, e})
Return Nil

Function MENU_BLOCK(a)
    Show("MENU_BLOCK", {a})
Return Nil

Function MENU_ITEM(a)
    Show("MENU_ITEM", {a})
Return Nil

Function PANELONLINE(a)
    Show("PANELONLINE", {a})
Return Nil

Function PUBLISH_MODEL(a, b, c)
    Show("PUBLISH_MODEL", {a, b, c}, 3)
Return Nil

Function PARAM_TYPE(a, b, c, d, e)
    Show("PARAM_TYPE", {a, b, c, d, e})
Return Nil

Function PREPARE_ENVIRONMENT(a, b, c, d, e, f, g, h, i, j, k)
    Show("PREPARE_ENVIRONMENT", {a, b, c, d, e, f, g, h, i, j, k})
Return Nil

Static Function ShowArray(aEntry)
    Local cOut := ""
    Local i
    For i := 1 To Len(aEntry)
        cOut += If(i > 1, ", ", "") + Describe(aEntry[i])
    Next
    ConOut("{" + cOut + "}")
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
