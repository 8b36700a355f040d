// A hash table kept in parallel key and value arrays, as programs keep one:
// 50,000 keys made with StrZero, hashed byte by byte through Asc(SubStr()),
// put into 131,072 slots by linear probing, then every key looked up 4 times.
#define SLOTS 131072

Static Function HashOf(cKey)
    Local n, nHash := 0
    For n := 1 To Len(cKey)
        nHash := (nHash * 31 + Asc(SubStr(cKey, n, 1))) % SLOTS
    Next
Return nHash + 1

User Function Main()
    Local aKeys := Array(SLOTS), aValues := Array(SLOTS)
    Local i, nRound, cKey, nAt, nSum := 0
    For i := 1 To 50000
        cKey := "K" + StrZero(i * 37, 8)
        nAt := HashOf(cKey)
        While aKeys[nAt] != Nil
            nAt := nAt % SLOTS + 1
        EndDo
        aKeys[nAt] := cKey
        aValues[nAt] := i
    Next
    For nRound := 1 To 4
        For i := 1 To 50000
            cKey := "K" + StrZero(i * 37, 8)
            nAt := HashOf(cKey)
            While aKeys[nAt] != cKey
                nAt := nAt % SLOTS + 1
            EndDo
            nSum := nSum + aValues[nAt]
        Next
    Next
    ConOut(nSum)
Return
