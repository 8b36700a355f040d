// A quicksort written by hand, as programs sort their own arrays: index
// walks with DO WHILE, swaps through a temporary, recursion into the
// smaller part; 200,000 pseudo-random codes sorted three times.
Static Function QuickSort(aItems, nLo, nHi)
    Local i, j, nPivot, nTemp
    Do While nLo < nHi
        nPivot := aItems[Int((nLo + nHi) / 2)]
        i := nLo
        j := nHi
        Do While i <= j
            Do While aItems[i] < nPivot
                i++
            EndDo
            Do While aItems[j] > nPivot
                j--
            EndDo
            If i <= j
                nTemp := aItems[i]
                aItems[i] := aItems[j]
                aItems[j] := nTemp
                i++
                j--
            EndIf
        EndDo
        If j - nLo < nHi - i
            QuickSort(aItems, nLo, j)
            nLo := i
        Else
            QuickSort(aItems, i, nHi)
            nHi := j
        EndIf
    EndDo
Return Nil

User Function Main()
    Local aItems, i, nRound, nSeed := 11, nCheck := 0
    For nRound := 1 To 3
        aItems := {}
        For i := 1 To 200000
            nSeed := (nSeed * 16807) % 2147483647
            AAdd(aItems, nSeed % 1000000)
        Next
        QuickSort(aItems, 1, Len(aItems))
        For i := 2 To Len(aItems)
            If aItems[i - 1] > aItems[i]
                ConOut("unsorted at", i)
                Return
            EndIf
        Next
        nCheck := nCheck + aItems[1] + aItems[100000] + aItems[200000]
    Next
    ConOut(nCheck)
Return
