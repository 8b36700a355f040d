// Stock report by product group: one line per product, a subtotal per group,
// a grand total, and the count and average price of active products.
//
// Check it: morlac check examples/report.prw
// It reads the product table SB1 of an ERP database, and its COUNT and
// AVERAGE commands call functions of the platform's framework, so it compiles
// here but does not run.
User Function StockRep(cGroupFrom, cGroupTo)
    Local cLastGrp := ""
    Local nGrpQty  := 0
    Local nGrpVal  := 0
    Local nTotQty  := 0
    Local nTotVal  := 0
    Local nActive  := 0
    Local nAvgPrc  := 0
    Local aLines   := {}

    Default cGroupFrom := ""
    Default cGroupTo   := "ZZZZ"

    DbSelectArea("SB1")
    SB1->(DbSetOrder(4))    // group + code
    SB1->(DbSeek(xFilial("SB1") + cGroupFrom, .T.))

    While SB1->(!Eof()) .And. SB1->B1_GRUPO <= cGroupTo
        If !Empty(cLastGrp) .And. SB1->B1_GRUPO != cLastGrp
            AAdd(aLines, GroupLine(cLastGrp, nGrpQty, nGrpVal))
            STORE 0 TO nGrpQty, nGrpVal
        EndIf
        cLastGrp := SB1->B1_GRUPO
        nGrpQty  += SB1->B1_QATU
        nGrpVal  += SB1->B1_QATU * SB1->B1_PRV1
        nTotQty  += SB1->B1_QATU
        nTotVal  += SB1->B1_QATU * SB1->B1_PRV1
        AAdd(aLines, PadR(SB1->B1_COD, 15) + PadR(SB1->B1_DESC, 30) + ;
                     Transform(SB1->B1_QATU, "@E 999,999.99"))
        SB1->(DbSkip())
    EndDo
    If !Empty(cLastGrp)
        AAdd(aLines, GroupLine(cLastGrp, nGrpQty, nGrpVal))
    EndIf

    // Active products of the range: how many, and their average price.
    SB1->(DbGoTop())
    COUNT TO nActive FOR SB1->B1_MSBLQL != "1" .And. SB1->B1_GRUPO >= cGroupFrom
    AVERAGE SB1->B1_PRV1 TO nAvgPrc FOR SB1->B1_MSBLQL != "1"

    // Products of the range without stock are blocked for sale.
    REPLACE B1_MSBLQL WITH "1" FOR B1_QATU <= 0 .And. B1_GRUPO <= cGroupTo IN SB1

    AEval(aLines, {|cLine| ConOut(cLine) })
    ConOut(Replicate("-", 55))
    ConOut(PadR("Total", 45) + Transform(nTotQty, "@E 999,999.99"))
    ConOut("Value: " + Transform(nTotVal, "@E 99,999,999.99"))
    ConOut("Active products: " + cValToChar(nActive) + ", average price " + ;
           Transform(nAvgPrc, "@E 999,999.99"))
Return nTotVal

// The subtotal line of one group.
Static Function GroupLine(cGroup, nQty, nValue)
Return PadR("Group " + AllTrim(cGroup), 45) + Transform(nQty, "@E 999,999.99") + ;
       "  " + Transform(nValue, "@E 99,999,999.99")
