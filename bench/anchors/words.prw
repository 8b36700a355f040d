// Word counts the way a text import does them: lines of words split with
// At and SubStr, each word looked up in an array of {word, count} pairs with
// AScan and counted, the pairs sorted by count at the end.
Static Function Vocabulary()
Return {"pedido", "cliente", "produto", "estoque", "nota", "fiscal", "valor", "total", ;
    "entrega", "prazo", "frete", "desconto", "imposto", "saldo", "conta", "banco", ;
    "caixa", "compra", "venda", "custo", "lote", "serie", "filial", "empresa", ;
    "centro", "custo", "ordem", "servico", "tabela", "preco", "unidade", "medida", ;
    "armazem", "endereco", "cidade", "estado", "pais", "moeda", "taxa", "juros", ;
    "parcela", "titulo", "baixa", "borderô", "cheque", "boleto", "remessa", "retorno"}

Static Function Lines(nLines)
    Local aWords := Vocabulary(), aLines := {}, cLine, i, j, nSeed := 3
    For i := 1 To nLines
        cLine := ""
        For j := 1 To 12
            nSeed := (nSeed * 16807) % 2147483647
            cLine := cLine + aWords[nSeed % Len(aWords) + 1] + " "
        Next
        AAdd(aLines, cLine)
    Next
Return aLines

Static Function CountWords(aLines)
    Local aCounts := {}, cLine, cWord, nPos, nAt, i
    For i := 1 To Len(aLines)
        cLine := aLines[i]
        Do While !Empty(cLine)
            nAt := At(" ", cLine)
            cWord := SubStr(cLine, 1, nAt - 1)
            cLine := SubStr(cLine, nAt + 1)
            nPos := AScan(aCounts, {|x| x[1] == cWord})
            If nPos == 0
                AAdd(aCounts, {cWord, 1})
            Else
                aCounts[nPos][2] := aCounts[nPos][2] + 1
            EndIf
        EndDo
    Next
Return aCounts

User Function Main()
    Local aCounts := CountWords(Lines(20000)), i, nTotal := 0
    ASort(aCounts, , , {|x, y| x[2] > y[2] .Or. (x[2] == y[2] .And. x[1] < y[1])})
    For i := 1 To Len(aCounts)
        nTotal := nTotal + aCounts[i][2]
    Next
    ConOut(Len(aCounts), nTotal, aCounts[1][1], aCounts[1][2], aCounts[Len(aCounts)][1])
Return
