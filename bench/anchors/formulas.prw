// A formula evaluator as a pricing module writes one: texts such as
// "PRECO * (1 + MARGEM / 100) - DESCONTO" are cut into tokens one character
// at a time (SubStr, IsDigit, IsAlpha) and evaluated by recursive descent
// over the tokens, each name read from a row of values, for 12,000 rows and
// six formulas.
Static Function Tokens(cText)
    Local aTokens := {}, nPos := 1, nLen := Len(cText), cChar, nStart
    Do While nPos <= nLen
        cChar := SubStr(cText, nPos, 1)
        If cChar == " "
            nPos++
        ElseIf IsDigit(cChar)
            nStart := nPos
            Do While nPos <= nLen .And. (IsDigit(SubStr(cText, nPos, 1)) .Or. SubStr(cText, nPos, 1) == ".")
                nPos++
            EndDo
            AAdd(aTokens, {"N", Val(SubStr(cText, nStart, nPos - nStart))})
        ElseIf IsAlpha(cChar) .Or. cChar == "_"
            nStart := nPos
            Do While nPos <= nLen .And. (IsAlpha(SubStr(cText, nPos, 1)) .Or. IsDigit(SubStr(cText, nPos, 1)) .Or. SubStr(cText, nPos, 1) == "_")
                nPos++
            EndDo
            AAdd(aTokens, {"I", Upper(SubStr(cText, nStart, nPos - nStart))})
        Else
            AAdd(aTokens, {"O", cChar})
            nPos++
        EndIf
    EndDo
    AAdd(aTokens, {"E", ""})
Return aTokens

// expr := term {("+" | "-") term}
Static Function Expr(aState)
    Local nValue := Term(aState), cOp
    Do While aState[1][aState[2]][1] == "O" .And. (aState[1][aState[2]][2] == "+" .Or. aState[1][aState[2]][2] == "-")
        cOp := aState[1][aState[2]][2]
        aState[2]++
        If cOp == "+"
            nValue := nValue + Term(aState)
        Else
            nValue := nValue - Term(aState)
        EndIf
    EndDo
Return nValue

// term := factor {("*" | "/") factor}
Static Function Term(aState)
    Local nValue := Factor(aState), cOp
    Do While aState[1][aState[2]][1] == "O" .And. (aState[1][aState[2]][2] == "*" .Or. aState[1][aState[2]][2] == "/")
        cOp := aState[1][aState[2]][2]
        aState[2]++
        If cOp == "*"
            nValue := nValue * Factor(aState)
        Else
            nValue := nValue / Factor(aState)
        EndIf
    EndDo
Return nValue

// factor := number | name | name "(" expr ")" | "(" expr ")" | "-" factor
Static Function Factor(aState)
    Local aToken := aState[1][aState[2]], nValue, cName
    aState[2]++
    If aToken[1] == "N"
        Return aToken[2]
    ElseIf aToken[1] == "I"
        cName := aToken[2]
        If aState[1][aState[2]][2] == "("
            aState[2]++
            nValue := Expr(aState)
            aState[2]++
            If cName == "ABS"
                Return Abs(nValue)
            EndIf
            Return Int(nValue)
        EndIf
        Return aState[3][cName]
    ElseIf aToken[2] == "-"
        Return -Factor(aState)
    EndIf
    nValue := Expr(aState)
    aState[2]++
Return nValue

Static Function Evaluate(cFormula, oRow)
Return Expr({Tokens(cFormula), 1, oRow})

User Function Main()
    Local aFormulas := {"PRECO * (1 + MARGEM / 100) - DESCONTO", "INT(QTD * PRECO_UNIT * 100) / 100", ;
                        "ABS(SALDO_ANTERIOR - PAGTO_2) + JUROS * 12", "(FRETE + SEGURO) * 1.05 + PRECO / QTD", ;
                        "-DESCONTO + MARGEM * MARGEM / 3 - 7.5", "PRECO*QTD-DESCONTO*2+FRETE"}
    Local i, j, oRow, nSum := 0, nSeed := 3
    For i := 1 To 12000
        nSeed := (nSeed * 16807) % 2147483647
        oRow := JsonObject():New()
        oRow["PRECO"] := nSeed % 1000 + 10
        oRow["MARGEM"] := nSeed % 40
        oRow["DESCONTO"] := nSeed % 25
        oRow["QTD"] := nSeed % 12 + 1
        oRow["PRECO_UNIT"] := (nSeed % 5000) / 100
        oRow["SALDO_ANTERIOR"] := nSeed % 777
        oRow["PAGTO_2"] := nSeed % 555
        oRow["JUROS"] := nSeed % 9
        oRow["FRETE"] := nSeed % 60
        oRow["SEGURO"] := nSeed % 13
        For j := 1 To Len(aFormulas)
            nSum += Evaluate(aFormulas[j], oRow)
        Next
    Next
    ConOut(AllTrim(Str(nSum, 20, 4)))
Return
