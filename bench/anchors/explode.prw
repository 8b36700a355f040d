// A bill of materials exploded by a recursive function of three arguments
// (the structure, an item, the quantity wanted): 9 levels of items, each
// made of three items of the level below and a labour cost; every product
// of the top level exploded for a row of order quantities.
#define ITEM_COST       1
#define ITEM_COMPONENTS 2
#define COMP_ITEM       1
#define COMP_QTY        2

Static Function Explode(aBom, nItem, nQty)
    Local aItem := aBom[nItem], aComp, nTotal := nQty * aItem[ITEM_COST], i
    For i := 1 To Len(aItem[ITEM_COMPONENTS])
        aComp := aItem[ITEM_COMPONENTS][i]
        nTotal := nTotal + Explode(aBom, aComp[COMP_ITEM], nQty * aComp[COMP_QTY])
    Next
Return nTotal

User Function Main()
    Local aBom := {}, nLevel, nItem, nFirst, nNext, aComps, i, nOrder, nSum := 0
    // Level 9 holds raw materials; each item of a level above is made of
    // three items of the level below it.
    For nLevel := 1 To 9
        For nItem := 1 To 20
            aComps := {}
            If nLevel < 9
                nNext := nLevel * 20
                For i := 0 To 2
                    AAdd(aComps, {nNext + (nItem + i * 7) % 20 + 1, 1 + (nItem + i) % 3})
                Next
            EndIf
            AAdd(aBom, {(nItem * nLevel) % 11 + 1, aComps})
        Next
    Next
    For nOrder := 1 To 20
        For nFirst := 1 To 20
            nSum := (nSum + Explode(aBom, nFirst, nOrder)) % 1000000007
        Next
    Next
    ConOut(nSum)
Return
