// Every kind of operand the fused instructions with a copy per kind take (a
// variable or a number at each place), FOR loops whose limit is their own
// counter or whose step lies in a variable, and element sums and stores of
// variables alone: each gives what the instructions one by one give.
// expect: accumulate 7 13 19
// expect: accumulate3 2 3 5 6 7
// expect: terms 8 15 23 30 38 45
// expect: compared 4 2 2 2 1
// expect: steps 4 4 3210 -1 1357 9 135 7
// expect: elements 60 2 4 5 8
User Function Main()
    Accumulations()
    Comparisons()
    Steps()
    Elements()
Return

// s := s op (a op b), s := s op ((a op b) op c) and s := (s op (a op b)) op c.
Static Function Accumulations()
    Local s := 1, a := 2, b := 3, c := 5, cOut := "accumulate"
    s := s + 2 * 3
    cOut += " " + cValToChar(s)
    s := s + 2 * b
    cOut += " " + cValToChar(s)
    s := s + a * 3
    ConOut(cOut, s)
    s := 0
    s := s + (2 * 3) % 4
    cOut := "accumulate3 " + cValToChar(s)
    s := s + (2 * 3) % c
    cOut += " " + cValToChar(s)
    s := s + (2 * b) % 4
    cOut += " " + cValToChar(s)
    s := s + (2 * b) % c
    cOut += " " + cValToChar(s)
    s := s + (a * b) % c
    ConOut(cOut, s)
    s := 0
    s := s + (2 % 3) + 6
    cOut := "terms " + cValToChar(s)
    s := s + (2 % 3) + c
    cOut += " " + cValToChar(s)
    s := s + (2 % b) + 6
    cOut += " " + cValToChar(s)
    s := s + (2 % b) + c
    cOut += " " + cValToChar(s)
    s := s + (a % 3) + 6
    cOut += " " + cValToChar(s)
    s := s + (a % b) + c
    ConOut(cOut, s)
Return

// If a[i][j] op k, counted over the grid's places.
Static Function Comparisons()
    Local aGrid := {{1, 3}, {3, 5}}, i, j, k := 3, aCount := {0, 0, 0, 0, 0}
    For i := 1 To 2
        For j := 1 To 2
            If aGrid[1][2] == 3
                aCount[1]++
            EndIf
            If aGrid[1][j] == 3
                aCount[2]++
            EndIf
            If aGrid[1][j] == k
                aCount[3]++
            EndIf
            If aGrid[i][j] == 3
                aCount[4]++
            EndIf
            If aGrid[i][j] > k
                aCount[5]++
            EndIf
        Next
    Next
    ConOut("compared", aCount[1], aCount[2], aCount[3], aCount[4], aCount[5])
Return

// A FOR loop up to its own counter, one down to the length of its counter,
// and loops whose step lies in a variable, up to a variable and up to the
// length of an array.
Static Function Steps()
    Local i, n := 0, cOut := "", k := 2, nLast := 7, aList := {1, 2, 3, 4, 5, 6}, cSteps
    For i := 1 To i
        n++
        If n >= 4
            Exit
        EndIf
    Next
    cSteps := cValToChar(n) + " " + cValToChar(i)
    For i := 3 To Len(i) Step -1
        cOut += cValToChar(i)
    Next
    cSteps += " " + cOut + " " + cValToChar(i)
    cOut := ""
    For i := 1 To nLast Step k
        cOut += cValToChar(i)
    Next
    cSteps += " " + cOut + " " + cValToChar(i)
    cOut := ""
    For i := 1 To Len(aList) Step k
        cOut += cValToChar(aList[i])
    Next
    ConOut("steps", cSteps, cOut, i)
Return

// s := s op a[i] and a[i][j] := x op y.
Static Function Elements()
    Local aList := {10, 20, 30}, aGrid := {{1, 2}, {3, 4}}, i, j, s := 0
    For i := 1 To Len(aList)
        s := s + aList[i]
    Next
    For i := 1 To 2
        For j := 1 To 2
            aGrid[i][j] := aGrid[i][j] + i * j
        Next
    Next
    ConOut("elements", s, aGrid[1][1], aGrid[1][2], aGrid[2][1], aGrid[2][2])
Return
