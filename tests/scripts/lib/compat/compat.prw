// Framework-compatibility functions: fixed answers, echoes, encodings, lines.
User Function Main()
    Local a, b, o

    // Fixed answers, whatever the arguments
    ConOut(ViewDef(), AxCadastro("SA1"), SetDate(1), SetCent(.T.), Set(1, 2), FreeObj(o), FwFreeArray({}))  // expect: Nil Nil Nil Nil Nil Nil Nil
    ConOut(FwCallApp("x"), MenuDef(), Processa({|| 1}), PutSx1Help(), Ole_CreateLink())   // expect: Nil Nil Nil Nil Nil
    ConOut(FwHasAccMode(), FwLoadSM0(), CanUseWebUI(), MPUserHasAccess("x", 1), MayIUseCode("A"), FwPdCanUse())  // expect: .T. .T. .T. .T. .T. .T.
    ConOut(ChkAdvplSyntax("x :="), FwRebuildIndex(), FwRulesDb(), FwGrpPrivDb(), FwVldVinc())             // expect: .T. .T. .T. .T. .T.
    ConOut(FwAliasInDic("SA1"), AmIOnRestEnv(), AmIIIn(), MPIsSmart(), FwExistLocaliz(), FwSchdAvailable()) // expect: .F. .F. .F. .F. .F. .F.
    ConOut(FwModeAccess("SA1", 1))                                        // expect: 1
    ConOut("[" + FwAppStack() + FwX2Chave() + FwX2Unico() + FwX3Titulo("A1_COD") + WsAdvValue() + "]")  // expect: []
    ConOut(FwGetUserName(), UsrRetName("000000"), FwRetIdiom(), MsRetPath(), MPDocPath())  // expect: USER USER PORTUGUESE ./ ./
    ConOut(FwLibVersion(), MPCriaNums(), FwUsrEmp())                      // expect: 1.0.0 000001 01
    ConOut(FwListBranches(), MsMultDir(), FwSchdByFunction(), FwSchdEmpFil())  // expect: {} {} {} {}
    a := FwListBranches()
    b := FwListBranches()
    AAdd(a, 1)
    ConOut(a, b)                                                           // expect: {1} {}

    // Echoes of the first argument's text
    ConOut(FwQtToChr(12.5), MakeSqlExpr("A = 1"), FwQtToChr())           // expect: 12.5 A = 1 Nil
    ConOut(ChangeQuery("SELECT * FROM SA1"), ChangeQuery())              // expect: SELECT * FROM SA1 Nil
    ConOut(FwUriDecode("a%20b%2Fc%2fd"), FwUriDecode("100%"), FwUriDecode("%zz+%4"))  // expect: a b/c/d 100% %zz+%4
    ConOut(FwUriDecode(), FwUriDecode(7))                                 // expect: Nil 7
    ConOut(I18N("#1 has #2 items", {"Ana", 3}))                           // expect: Ana has 3 items
    ConOut(I18N("#2-#1-#3-#10", {"x", "y"}))                              // expect: y-x-#3-#10
    ConOut(I18N("#1 and #1", "same"), I18N("no placeholders"), I18N("#1"))  // expect: same and same no placeholders #1
    ConOut(FwJoinFilial("SA1", "SB1"), FwJoinFilial())                   // expect: SA1_SB1 Nil_Nil
    ConOut("[" + FwInputBox("Name?", "x") + "]", FwInputBox("Name?", "x", "default"), FwInputBox(1, 2, 3))  // expect: [] default 3

    // Percent-encoding by code point
    ConOut(FwHttpEncode("a b&c"), FwHttpEncode("-._~AZaz09"), FwHttpEncode(12.5), FwHttpEncode())  // expect: a%20b%26c -._~AZaz09 12.5 Nil
    ConOut(FwHttpEncode("ação"), FwHttpEncode("€/"), FwHttpEncode("😀"))  // expect: a%E7%E3o %20AC%2F %1F600

    // Property names of an object in its key order
    o := JsonObject():New()
    o["B"] := 1
    o["A"] := 2
    ConOut(GetNames(o), GetNames("x"), GetNames())                        // expect: {B, A} {} {}

    // Bare objects
    o := FwFormStruct(1, "SA1")
    o:cTitle := "t"
    ConOut(ValType(o), GetClassName(o), o:cTitle)                         // expect: O FWFormStruct t

    // Lines straight to standard output
    Help("", 1, "MYHELP")                                                 // expect: [HELP] MYHELP
    Help("only one")                                                      // expect: [HELP] 
    Help(" ", 1, "HELP", , "Sem estoque", 1, 0)                           // expect: [HELP] Sem estoque
    Help(, , "ID", , "p", , , , , , , , "s")                              // expect: [HELP] p
                                                                          // expect: [HELP] Solução: s
    FwMsgRun(Nil)                                                         // expect: [MSGRUN] Nil
    FwMsgRun()                                                            // expect: [MSGRUN] 
    FwMonitorMsg("working")                                               // expect: [MONITOR] working
Return
