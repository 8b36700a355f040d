// STORE assigns one value to every target, computing it once; REPLACE of
// memory variables (M->) assigns them, pair by pair in order.
// expect: once
// expect: 7 7 7 7
// expect: abc 3
// expect: abc! 4
User Function Main()
    Local nA, aB := {0, 0}, oC := JsonObject():New()
    Private cName := "", nQty := 0
    STORE Seven() TO nA, aB[2], oC["v"], nQty
    ConOut(cValToChar(nA) + " " + cValToChar(aB[2]) + " " + cValToChar(oC["v"]) + " " + cValToChar(nQty))
    REPLACE M->cName WITH "abc", M->nQty WITH 3
    ConOut(cName + " " + cValToChar(nQty))
    REPLACE M->cName WITH M->cName + "!", M->nQty WITH Len(M->cName)
    ConOut(cName + " " + cValToChar(nQty))
Return

Static Function Seven()
    ConOut("once")
Return 7
