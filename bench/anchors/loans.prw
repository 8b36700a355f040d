// A loan schedule rounded to the cent: each loan's fixed instalment, and
// every month's interest, insurance fee and the balance left, go through
// Round(x, 2); the totals of all loans close the run. The monthly rate is
// the one equivalent to the loan's yearly rate.
Static Function Instalment(nPrincipal, nRate, nMonths)
Return Round(nPrincipal * nRate / (1 - (1 + nRate) ^ -nMonths), 2)

User Function Main()
    Local nLoan, nMonth, nPrincipal, nRate, nMonths, nPay, nBalance
    Local nInterest, nFee, nAmort
    Local nTotInterest := 0, nTotFee := 0, nTotPaid := 0
    For nLoan := 1 To 80000
        nPrincipal := 1000 + (nLoan * 37) % 50000
        nRate := (1 + (9 + nLoan % 15) / 100) ^ (1 / 12) - 1
        nMonths := 12 + (nLoan % 4) * 12
        nPay := Instalment(nPrincipal, nRate, nMonths)
        nBalance := nPrincipal
        For nMonth := 1 To nMonths
            nInterest := Round(nBalance * nRate, 2)
            nFee := Round(nBalance * nRate * 0.05, 2)
            If nMonth == nMonths
                nAmort := nBalance
            Else
                nAmort := nPay - nInterest
            EndIf
            nBalance := Round(nBalance - nAmort, 2)
            nTotInterest += nInterest
            nTotFee += nFee
            nTotPaid += nAmort + nInterest + nFee
        Next
    Next
    ConOut(Str(nTotInterest, 16, 2), Str(nTotFee, 16, 2), Str(nTotPaid, 16, 2))
Return
