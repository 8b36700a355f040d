// Calls: the three-argument recursive Tak function, asked for a row of
// argument triples; every call passes three values and returns one.
Static Function Tak(nX, nY, nZ)
    If nY >= nX
        Return nZ
    EndIf
Return Tak(Tak(nX - 1, nY, nZ), Tak(nY - 1, nZ, nX), Tak(nZ - 1, nX, nY))

User Function Main()
    Local nRound, nSum := 0
    For nRound := 1 To 150
        nSum := nSum + Tak(18 + nRound % 3, 12, 6)
    Next
    ConOut(nSum)
Return
