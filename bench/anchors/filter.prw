// Records as objects filtered on two fields, the product of two fields summed
// over those that pass: 1,000 records, each visited 6,000 times.
Class Item
    Data nQty
    Data nPrice
    Method New(nQty, nPrice) Constructor
EndClass

Method New(nQty, nPrice) Class Item
    ::nQty := nQty
    ::nPrice := nPrice
Return Self

User Function Main()
    Local aItems := {}, oItem, i, nRound, nTotal := 0
    For i := 1 To 1000
        AAdd(aItems, Item():New(i % 17, i % 101))
    Next
    For nRound := 1 To 6000
        For i := 1 To Len(aItems)
            oItem := aItems[i]
            If oItem:nQty > 8 .And. oItem:nPrice < 50
                nTotal += oItem:nQty * oItem:nPrice
            EndIf
        Next
    Next
    ConOut(nTotal)
Return
