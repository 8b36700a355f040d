// A program reads a wide document: an element with thousands of distinct
// children keeps every one of them, and one with more children than an
// object can hold is refused (Nil) as a broken document is, never cut.
// expect: 9997 ultimo 9997
// expect: documento recusado
User Function Main()
    Local oXml
    oXml := XmlParser(Campos(9997))
    If oXml == Nil
        ConOut("documento recusado")
    Else
        ConOut(Len(GetNames(oXml:_CADASTRO)) - 3, "ultimo", oXml:_CADASTRO:_CAMPO9997:TEXT)
    EndIf
    oXml := XmlParser(Campos(10001))
    If oXml == Nil
        ConOut("documento recusado")
    Else
        ConOut(oXml:_CADASTRO:_CAMPO10001:TEXT)
    EndIf
Return

Static Function Campos(nCampos)
    Local cXml := "<cadastro>", nI
    For nI := 1 To nCampos
        cXml += "<campo" + cValToChar(nI) + ">" + cValToChar(nI) + "</campo" + cValToChar(nI) + ">"
    Next
Return cXml + "</cadastro>"
