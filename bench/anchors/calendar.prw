// A business-day calendar: each invoice's due date is stepped a day at a
// time past weekends and holidays (a JsonObject keyed by DToS) until ten
// business days have passed; a payment after the due date counts its days
// late, and the due dates are tallied by month and year.
User Function Main()
    Local oHolidays := JsonObject():New()
    Local aFixed := {"0101", "0421", "0501", "0907", "1012", "1102", "1115", "1225"}
    Local dFirst := SToD("20240101"), dIssue, dDue, dPaid
    Local nYear, i, nInvoice, nBusiness, nLate := 0, nLateCount := 0, nYears := 0
    Local aByMonth := Array(12)
    AFill(aByMonth, 0)
    For nYear := 2024 To 2040
        For i := 1 To Len(aFixed)
            oHolidays[StrZero(nYear, 4) + aFixed[i]] := .T.
        Next
    Next
    For nInvoice := 1 To 200000
        dIssue := dFirst + nInvoice % 4000
        dDue := dIssue
        nBusiness := 0
        Do While nBusiness < 10
            dDue++
            If Dow(dDue) != 1 .And. Dow(dDue) != 7 .And. oHolidays[DToS(dDue)] == Nil
                nBusiness++
            EndIf
        EndDo
        dPaid := dIssue + (nInvoice * 7) % 23
        If dPaid > dDue
            nLate += dPaid - dDue
            nLateCount++
        EndIf
        aByMonth[Month(dDue)]++
        nYears += Year(dDue) - 2024 + Day(dDue)
    Next
    ConOut(nLate, nLateCount, nYears, aByMonth[1], aByMonth[6], aByMonth[12], DToC(dDue))
Return
