// One call site meeting more classes than it remembers at once: a payroll
// over seven kinds of staff, each paid by its own Pay() (one inherits its
// parent's, one overrides an override), reached through the inherited
// Close() and straight from the loop. Every round must pay each member by
// its own class however often the classes take turns at the site.
// expect: 100 250 120 40 700 90 250 250 90 700 40 120 250 100
// expect: 9300 9300
// expect: Staff Manager Contractor Intern Director Staff Seller
Class Staff
    Data nBase
    Method New(nBase) Constructor
    Method Pay()
    Method Close()
    Method Kind()
EndClass

Method New(nBase) Class Staff
    ::nBase := nBase
Return Self

Method Pay() Class Staff
Return ::nBase

Method Close() Class Staff
Return ::Pay()

Method Kind() Class Staff
Return "Staff"

Class Manager From Staff
    Data nBonus
    Method New(nBase, nBonus) Constructor
    Method Pay()
    Method Kind()
EndClass

Method New(nBase, nBonus) Class Manager
    ::nBase := nBase
    ::nBonus := nBonus
Return Self

Method Pay() Class Manager
Return ::nBase + ::nBonus

Method Kind() Class Manager
Return "Manager"

Class Director From Manager
    Method Pay()
    Method Kind()
EndClass

Method Pay() Class Director
Return ::nBase * 2 + ::nBonus

Method Kind() Class Director
Return "Director"

Class Contractor From Staff
    Data nHours
    Method New(nRate, nHours) Constructor
    Method Pay()
    Method Kind()
EndClass

Method New(nRate, nHours) Class Contractor
    ::nBase := nRate
    ::nHours := nHours
Return Self

Method Pay() Class Contractor
Return ::nBase * ::nHours

Method Kind() Class Contractor
Return "Contractor"

Class Intern From Staff
    Method Pay()
    Method Kind()
EndClass

Method Pay() Class Intern
Return ::nBase / 2

Method Kind() Class Intern
Return "Intern"

Class Temp From Staff
EndClass

Class Seller From Staff
    Data nSales
    Method New(nBase, nSales) Constructor
    Method Pay()
    Method Kind()
EndClass

Method New(nBase, nSales) Class Seller
    ::nBase := nBase
    ::nSales := nSales
Return Self

Method Pay() Class Seller
Return ::nBase + ::nSales / 10

Method Kind() Class Seller
Return "Seller"

Static Function Team()
    Local aTeam := {}
    AAdd(aTeam, Staff():New(100))
    AAdd(aTeam, Manager():New(200, 50))
    AAdd(aTeam, Contractor():New(10, 12))
    AAdd(aTeam, Intern():New(80))
    AAdd(aTeam, Director():New(300, 100))
    AAdd(aTeam, Temp():New(90))
    AAdd(aTeam, Seller():New(150, 1000))
    AAdd(aTeam, Seller():New(150, 1000))
    AAdd(aTeam, Temp():New(90))
    AAdd(aTeam, Director():New(300, 100))
    AAdd(aTeam, Intern():New(80))
    AAdd(aTeam, Contractor():New(10, 12))
    AAdd(aTeam, Manager():New(200, 50))
    AAdd(aTeam, Staff():New(100))
Return aTeam

User Function Main()
    Local aTeam := Team(), i, nRound, nClosed := 0, nPaid := 0, cLine := "", cKinds := ""
    For nRound := 1 To 3
        For i := 1 To Len(aTeam)
            nClosed += aTeam[i]:Close()
            nPaid += aTeam[i]:Pay()
        Next
    Next
    For i := 1 To Len(aTeam)
        cLine += " " + cValToChar(aTeam[i]:Close())
    Next
    For i := 1 To 7
        cKinds += " " + aTeam[i]:Kind()
    Next
    ConOut(SubStr(cLine, 2))
    ConOut(cValToChar(nClosed) + " " + cValToChar(nPaid))
    ConOut(SubStr(cKinds, 2))
Return
