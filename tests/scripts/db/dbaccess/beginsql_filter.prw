// A titles query whose WHERE fragment the routine builds from its
// parameters, as report routines build it: the fragment is wrapped in
// percent signs and spliced by %Exp:%, and goes in as SQL text without
// them. Every other value still goes in quoted: a name with a quote, a
// text of one percent sign or with one inside, a number.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    SetUp()
    ConOut(Titles("", ""))                                       // expect: 001 002 003
    ConOut(Titles("341", ""))                                    // expect: 002
    ConOut(Titles("", "20240115"))                               // expect: 001 003
    ConOut(Titles("237", "20240115"))                            // expect: 003
    ConOut(Named("O'BRIEN"), Named("%"), Named("50%"), Named("%x"))  // expect: 003 - - -
Return

// The numbers of the open titles of a bank (all when empty) due by a day.
Static Function Titles(cBanco, cAte)
    Local cFiltro := "E1_SALDO > 0", cWhere, cOut := ""
    If !Empty(cBanco)
        cFiltro += " AND E1_PORTADO = '" + cBanco + "'"
    EndIf
    If !Empty(cAte)
        cFiltro += " AND E1_VENCTO <= '" + cAte + "'"
    EndIf
    cWhere := "%" + cFiltro + "%"
    BeginSql Alias "TRB"
        SELECT E1_NUM
          FROM %table:SE1% SE1
         WHERE %exp:cWhere%
           AND SE1.%notDel%
         ORDER BY E1_NUM
    EndSql
    While !TRB->(Eof())
        cOut += If(Empty(cOut), "", " ") + TRB->E1_NUM
        TRB->(DbSkip())
    EndDo
    TRB->(DbCloseArea())
Return cOut

// The title of a customer's name, "-" when none.
Static Function Named(cNome)
    Local cNum := "-", nMin := -1
    BeginSql Alias "TRB"
        SELECT E1_NUM FROM %table:SE1% SE1
         WHERE E1_NOMCLI = %exp:cNome% AND E1_SALDO > %exp:nMin% AND SE1.%notDel%
    EndSql
    If !TRB->(Eof())
        cNum := TRB->E1_NUM
    EndIf
    TRB->(DbCloseArea())
Return cNum

Static Function SetUp()
    DbCreate("SE1", {{"E1_NUM", "C", 3, 0}, {"E1_NOMCLI", "C", 20, 0}, {"E1_PORTADO", "C", 3, 0}, ;
                     {"E1_VENCTO", "D", 8, 0}, {"E1_SALDO", "N", 12, 2}})
    AddTitle("001", "MERCADO", "", "20240110", 100)
    AddTitle("002", "PADARIA", "341", "20240120", 50)
    AddTitle("003", "O'BRIEN", "237", "20240105", 10)
    AddTitle("004", "FEIRA", "237", "20240101", 0)
Return

Static Function AddTitle(cNum, cNome, cBanco, cVencto, nSaldo)
    RecLock("SE1", .T.)
    SE1->E1_NUM := cNum
    SE1->E1_NOMCLI := cNome
    SE1->E1_PORTADO := cBanco
    SE1->E1_VENCTO := SToD(cVencto)
    SE1->E1_SALDO := nSaldo
    MsUnlock()
Return
