// Records as objects, and a loop that tests and sums their fields: 1,000
// records, each visited 5,000 times, through a method call that decides.
Class Item
    Data nQty
    Data nPrice
    Method New(nQty, nPrice) Constructor
    Method Total()
EndClass

Method New(nQty, nPrice) Class Item
    ::nQty := nQty
    ::nPrice := nPrice
Return Self

Method Total() Class Item
Return ::nQty * ::nPrice

User Function Main()
    Local aItems := {}, oItem, i, nRound, nSum := 0
    For i := 1 To 1000
        AAdd(aItems, Item():New(i % 17, i % 101))
    Next
    For nRound := 1 To 5000
        For i := 1 To Len(aItems)
            oItem := aItems[i]
            If oItem:nQty > 8
                nSum := nSum + oItem:Total()
            Else
                nSum := nSum + oItem:nPrice
            EndIf
        Next
    Next
    ConOut(nSum)
Return
