// A table opened by its selection stands on its first live record, found
// when the area is first used: an order or a filter set before then leaves
// it where the selection put it (the first record in natural order), a new
// order (ORDCREATE) goes to its own first record, a seek finds its own, and
// a record deleted is passed over.
// args: run {file} --db-path {tmp}/t.db
// expect: a 4 ana 2 bia
// expect: b 1 dora 3 edu
// expect: c 1 dora 3 edu
// expect: d .T. 5 caio 1 dora
// expect: e 2 bia .F.
User Function Main()
    Local i, aNames := {"dora", "bia", "edu", "ana", "caio"}
    DbCreate("T", {{"NOME", "C", 10, 0}, {"N", "N", 3, 0}})
    DbSelectArea("T")
    For i := 1 To Len(aNames)
        DbAppend()
        T->NOME := aNames[i]
        T->N := i
        DbCommit()
    Next
    DbCloseArea()
    DbSelectArea("T")
    OrdCreate("T", "TNOME", "NOME")
    Show("a")
    DbSetOrder(0)
    DbCloseArea()
    // Natural order at the selection, then the order set: its next move
    // goes on in key order.
    DbSelectArea("T")
    DbSetOrder(1)
    Show("b")
    DbSetOrder(0)
    DbCloseArea()
    // A filter set before the first use: the record stays; the next move
    // asks the filter.
    DbSelectArea("T")
    DbSetFilter({|| T->N > 2}, "N > 2")
    Show("c")
    DbClearFilter()
    DbCloseArea()
    DbSelectArea("T")
    DbSetOrder(1)
    ConOut("d", DbSeek("caio"), RecNo(), AllTrim(T->NOME), Skipped())
    DbSetOrder(0)
    DbGoTop()
    RecLock("T", .F.)
    DbDelete()
    MsUnlock()
    DbCloseArea()
    DbSelectArea("T")
    ConOut("e", RecNo(), AllTrim(T->NOME), Bof())
Return

Static Function Show(cCase)
    Local nRec := RecNo(), cNome := AllTrim(T->NOME)
    ConOut(cCase, nRec, cNome, Skipped())
Return

Static Function Skipped()
    DbSkip()
Return LTrim(Str(RecNo())) + " " + AllTrim(T->NOME)
