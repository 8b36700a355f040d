// Check digits of account numbers: the digits of each number, read one at
// a time with Val(SubStr()), are weighted modulo 11 for two check digits;
// each number is then checked again from its full text.
Static Function CheckDigits(cBase)
    Local nSum := 0, i, nFirst, nSecond, nLen := Len(cBase)
    For i := 1 To nLen
        nSum += Val(SubStr(cBase, i, 1)) * (nLen + 2 - i)
    Next
    nFirst := 11 - nSum % 11
    If nFirst >= 10
        nFirst := 0
    EndIf
    nSum := nFirst * 2
    For i := 1 To nLen
        nSum += Val(SubStr(cBase, i, 1)) * (nLen + 3 - i)
    Next
    nSecond := 11 - nSum % 11
    If nSecond >= 10
        nSecond := 0
    EndIf
Return Str(nFirst, 1) + Str(nSecond, 1)

User Function Main()
    Local nAccount, cBase, cNumber, nValid := 0, nSum := 0
    For nAccount := 1 To 80000
        cBase := StrZero((nAccount * 7919) % 1000000000, 9)
        cNumber := cBase + CheckDigits(cBase)
        If nAccount % 10 == 0
            cNumber := Left(cNumber, 9) + "00"
        EndIf
        If Right(cNumber, 2) == CheckDigits(Left(cNumber, 9))
            nValid++
            nSum += Val(Right(cNumber, 2))
        EndIf
    Next
    ConOut(nValid, nSum, cNumber)
Return
