// One routine writes customers with xFilial, another finds them with
// FWxFilial, by seek and by SQL: both answer one branch code, without an
// active branch and with one.
// args: run {file} --db-path {tmp}/sales.db
// expect: .T. ANA []
// expect: 1 ANA
// expect: .T. BRUNO [010203]
// expect: 1 BRUNO
User Function Main()
    DbCreate("SA1", {{"A1_FILIAL", "C", 6, 0}, {"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}})
    OrdCreate("SA1", "SA11", "A1_FILIAL+A1_COD")
    Grava("000001", "ANA")
    Mostra("000001")
    RpcSetEnv("010203")
    Grava("000002", "BRUNO")
    Mostra("000002")
Return

Static Function Grava(cCod, cNome)
    RecLock("SA1", .T.)
    SA1->A1_FILIAL := xFilial("SA1")
    SA1->A1_COD := cCod
    SA1->A1_NOME := cNome
    MsUnlock()
Return

Static Function Mostra(cCod)
    Local aRows
    DbSelectArea("SA1")
    If DbSeek(FWxFilial("SA1") + cCod)
        ConOut(Found(), AllTrim(SA1->A1_NOME), "[" + SA1->A1_FILIAL + "]")
    Else
        ConOut("not found", cCod)
    EndIf
    aRows := TCSqlQuery("SELECT A1_NOME FROM SA1 WHERE A1_FILIAL = ? AND A1_COD = ?", {FWxFilial("SA1"), cCod})
    ConOut(Len(aRows), If(Len(aRows) > 0, AllTrim(aRows[1]:A1_NOME), ""))
Return
