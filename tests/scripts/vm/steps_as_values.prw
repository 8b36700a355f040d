// A step read as a value: nPos++ answers nPos before the step, ++nPos after
// it, for variables, elements, fields and members, in an index, an argument,
// a block and a return; a step alone still steps.
// expect: abc 4
// expect: ITEM01 ITEM02 ITEM03 4
// expect: 4 5 5 6 6 5 4 4
// expect: 10 11 12 12
// expect: 7 8 8 7
// expect: 1 2 3 0 1
// expect: 0 1 2
// expect: 3 2 1
User Function Main()
    Local aLetras := {"a", "b", "c"}, aLinhas := {}, aTot := {10}
    Local nPos := 1, nSeq := 1, cLidas := "", oCont, bProx, nCont := 0
    Private nLin := 3

    While nPos <= Len(aLetras)
        cLidas += aLetras[nPos++]
    EndDo
    ConOut(cLidas, nPos)

    While nSeq <= 3
        AAdd(aLinhas, "ITEM" + StrZero(nSeq++, 2))
    EndDo
    ConOut(aLinhas[1], aLinhas[2], aLinhas[3], nSeq)

    ConOut(nSeq++, nSeq, ++nSeq - 1, nSeq, nSeq--, nSeq, --nSeq, nSeq)
    ConOut(aTot[1]++, aTot[1], ++aTot[1], aTot[1])

    DbCreate("ZZ1", {{"ZZ1_SEQ", "N", 6, 0}})
    DbSelectArea("ZZ1")
    RecLock("ZZ1", .T.)
    ZZ1->ZZ1_SEQ := 7
    ConOut(ZZ1->ZZ1_SEQ++, ZZ1->ZZ1_SEQ, ZZ1->ZZ1_SEQ--, ZZ1->ZZ1_SEQ)
    MsUnlock()

    oCont := Contador():New()
    ConOut(oCont:Proximo(), oCont:Proximo(), oCont:nValor++, oCont:nValor - 4, ++oCont:nValor - 4)

    bProx := {|| nCont++}
    ConOut(Eval(bProx), Eval(bProx), nCont)

    ConOut(Linha(nLin--), Linha(nLin--), Linha(nLin))
Return

Static Function Linha(nNum)
Return nNum

Class Contador
    Data nValor
    Method New() Constructor
    Method Proximo()
EndClass

Method New() Class Contador
    ::nValor := 1
Return Self

Method Proximo() Class Contador
Return ::nValor++
