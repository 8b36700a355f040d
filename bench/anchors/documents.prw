// A class hierarchy as business programs write one: documents of six kinds
// share a parent whose constructor and methods the children extend through
// _Super:, 200,000 of them held in a list (3 to 4 properties each), then
// totalled, described and tallied by kind through sites that meet every
// kind in turn.
Class Document
    Data nNumber
    Data nAmount
    Data nDay
    Method New(nNumber, nAmount, nDay) Constructor
    Method Total()
    Method Kind()
    Method Weight()
EndClass

Method New(nNumber, nAmount, nDay) Class Document
    ::nNumber := nNumber
    ::nAmount := nAmount
    ::nDay := nDay
Return Self

Method Total() Class Document
Return ::nAmount

Method Kind() Class Document
Return "DOC"

Method Weight() Class Document
Return ::Total() * (1 + ::nDay % 3)

Class Invoice From Document
    Data nTax
    Method New(nNumber, nAmount, nDay, nTax) Constructor
    Method Total()
    Method Kind()
EndClass

Method New(nNumber, nAmount, nDay, nTax) Class Invoice
    _Super:New(nNumber, nAmount, nDay)
    ::nTax := nTax
Return Self

Method Total() Class Invoice
Return _Super:Total() + ::nTax

Method Kind() Class Invoice
Return "NF"

Class CreditNote From Document
    Method Total()
    Method Kind()
EndClass

Method Total() Class CreditNote
Return -_Super:Total()

Method Kind() Class CreditNote
Return "NC"

Class Order From Document
    Data nItems
    Method New(nNumber, nAmount, nDay, nItems) Constructor
    Method Total()
    Method Kind()
EndClass

Method New(nNumber, nAmount, nDay, nItems) Class Order
    _Super:New(nNumber, nAmount, nDay)
    ::nItems := nItems
Return Self

Method Total() Class Order
Return _Super:Total() + ::nItems * 2

Method Kind() Class Order
Return "PD"

Class Quote From Order
    Method Total()
    Method Kind()
EndClass

Method Total() Class Quote
Return Int(_Super:Total() / 2)

Method Kind() Class Quote
Return "OR"

Class Receipt From Document
    Method Kind()
EndClass

Method Kind() Class Receipt
Return "RC"

Class Shipment From Invoice
    Method Total()
    Method Kind()
EndClass

Method Total() Class Shipment
Return _Super:Total() + 15

Method Kind() Class Shipment
Return "CT"

Static Function Documents(nCount)
    Local aDocs := {}, i, nSeed := 11, nKind
    For i := 1 To nCount
        nSeed := (nSeed * 16807) % 2147483647
        nKind := nSeed % 6
        Do Case
        Case nKind == 0
            AAdd(aDocs, Invoice():New(i, nSeed % 5000, i % 28 + 1, nSeed % 300))
        Case nKind == 1
            AAdd(aDocs, CreditNote():New(i, nSeed % 900, i % 28 + 1))
        Case nKind == 2
            AAdd(aDocs, Order():New(i, nSeed % 7000, i % 28 + 1, nSeed % 40))
        Case nKind == 3
            AAdd(aDocs, Quote():New(i, nSeed % 7000, i % 28 + 1, nSeed % 40))
        Case nKind == 4
            AAdd(aDocs, Receipt():New(i, nSeed % 2000, i % 28 + 1))
        Otherwise
            AAdd(aDocs, Shipment():New(i, nSeed % 3000, i % 28 + 1, nSeed % 100))
        EndCase
    Next
Return aDocs

User Function Main()
    Local aDocs := Documents(200000), i, o, nTotal := 0, nWeight := 0, nLate := 0, nRound
    Local aKinds := {}, nPos, cKind
    For nRound := 1 To 3
        For i := 1 To Len(aDocs)
            o := aDocs[i]
            nTotal += o:Total()
            nWeight += o:Weight()
            If o:nDay > 20
                nLate++
            EndIf
        Next
    Next
    For i := 1 To Len(aDocs)
        cKind := aDocs[i]:Kind()
        nPos := AScan(aKinds, {|k| k[1] == cKind})
        If nPos == 0
            AAdd(aKinds, {cKind, 0})
            nPos := Len(aKinds)
        EndIf
        aKinds[nPos][2]++
    Next
    cKind := ""
    For i := 1 To Len(aKinds)
        cKind += aKinds[i][1] + "=" + LTrim(Str(aKinds[i][2])) + " "
    Next
    ConOut(nTotal, nWeight, nLate, AllTrim(cKind))
Return
