// The xBase data commands lower to calls named after them: the main operand
// first, then each clause as its word and its values, in source order.
// expect: APPEND_FROM("clientes.dbf", "FIELDS", "A1_COD", "A1_NOME", "FOR", .T.)
// expect: APPEND_FROM("clientes.dbf", "VIA", "DBFCDX", "REST")
// expect: COPY_TO("saida.txt", "SDF")
// expect: COPY_TO("saida.csv", "DELIMITED", "WITH", ";", "NEXT", 10)
// expect: INDEX_ON("A1_COD", "TAG", "IND1", "TO", "sa1", "UNIQUE")
// expect: INDEX_ON("A1_NOME", "DESCENDING", "FOR", .F.)
// expect: DELETE_FILE("old.dbf")
// expect: DELETE_RECORD()
// expect: DELETE_RECORD("FOR", .T., "NEXT", 10)
// expect: DELETE_RECORD("RECORD", 5)
// expect: LOCATE_RECORD("FOR", .T.)
// expect: LOCATE_RECORD("FOR", .T., "WHILE", .F.)
Local cArq := "clientes.dbf"
Local lOk := .T.
Local cKey := "A1_COD"
APPEND FROM cArq FIELDS "A1_COD", "A1_NOME" FOR lOk
APPEND FROM cArq VIA "DBFCDX" REST
COPY TO "saida.txt" SDF
copy to "saida.csv" delimited with ";" next 10
INDEX ON cKey TAG "IND1" TO "sa1" UNIQUE
index on "A1_NOME" descending for !lOk
DELETE FILE "old.dbf"
DELETE ALL
DELETE FOR lOk NEXT 10
DELETE RECORD 5
LOCATE REST FOR lOk
LOCATE FOR lOk ;
   WHILE !lOk

Function APPEND_FROM(a, b, c, d, e, f, g, h)
    Show("APPEND_FROM", {a, b, c, d, e, f, g, h})
Return Nil

Function COPY_TO(a, b, c, d, e, f, g, h)
    Show("COPY_TO", {a, b, c, d, e, f, g, h})
Return Nil

Function INDEX_ON(a, b, c, d, e, f, g, h)
    Show("INDEX_ON", {a, b, c, d, e, f, g, h})
Return Nil

Function DELETE_FILE(a, b)
    Show("DELETE_FILE", {a, b})
Return Nil

Function DELETE_RECORD(a, b, c, d, e, f)
    Show("DELETE_RECORD", {a, b, c, d, e, f})
Return Nil

Function LOCATE_RECORD(a, b, c, d, e, f)
    Show("LOCATE_RECORD", {a, b, c, d, e, f})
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
