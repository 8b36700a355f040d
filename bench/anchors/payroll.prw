// A payroll over staff of three classes that share their method names: each
// month every member's Close() (inherited) calls ::Pay(), which each class
// overrides, and adds it to the member's year total.
Class Employee
    Data cName
    Data nBase
    Data nYear
    Method New(cName, nBase) Constructor
    Method Pay()
    Method Close(nMonth)
EndClass

Method New(cName, nBase) Class Employee
    ::cName := cName
    ::nBase := nBase
    ::nYear := 0
Return Self

Method Pay() Class Employee
Return ::nBase

Method Close(nMonth) Class Employee
    Local nPay := ::Pay()
    If nMonth == 12
        nPay := nPay + Int(nPay / 3)
    EndIf
    ::nYear := ::nYear + nPay
Return nPay

Class Manager From Employee
    Data nBonus
    Method New(cName, nBase, nBonus) Constructor
    Method Pay()
EndClass

Method New(cName, nBase, nBonus) Class Manager
    ::cName := cName
    ::nBase := nBase
    ::nBonus := nBonus
    ::nYear := 0
Return Self

Method Pay() Class Manager
Return ::nBase + ::nBonus

Class Contractor From Employee
    Data nHours
    Method New(cName, nRate, nHours) Constructor
    Method Pay()
EndClass

Method New(cName, nRate, nHours) Class Contractor
    ::cName := cName
    ::nBase := nRate
    ::nHours := nHours
    ::nYear := 0
Return Self

Method Pay() Class Contractor
Return ::nBase * ::nHours

User Function Main()
    Local aStaff := {}, i, nMonth, nYear, nTotal := 0
    For i := 1 To 3000
        Do Case
        Case i % 3 == 0
            AAdd(aStaff, Manager():New("M" + StrZero(i, 5), 5000 + i % 100, 800))
        Case i % 3 == 1
            AAdd(aStaff, Employee():New("E" + StrZero(i, 5), 2000 + i % 50))
        Otherwise
            AAdd(aStaff, Contractor():New("C" + StrZero(i, 5), 40 + i % 7, 120 + i % 40))
        EndCase
    Next
    For nYear := 1 To 100
        For nMonth := 1 To 12
            For i := 1 To Len(aStaff)
                nTotal := nTotal + aStaff[i]:Close(nMonth)
            Next
        Next
    Next
    ConOut(nTotal, aStaff[1]:nYear, aStaff[2]:nYear, aStaff[3]:nYear)
Return
