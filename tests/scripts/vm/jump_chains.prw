// Branches whose ends jump to further jumps, as order lines are classified:
// nested IFs and a DO CASE ending a loop's body, a WHILE whose IF ends on
// the loop's back edge, and a chain of empty branches; fused and unfused
// alike.
// expect: tally 240 123 -1
// expect: pending 2 shipped 3 held 5
// expect: empty 0
User Function Main()
    Local i, nA := 0, nB := 0, nC := 0, aOrders, nOrder := 0, nPending := 0, nShipped := 0, nHeld := 0
    For i := 1 To 12
        If i % 2 == 0
            If i % 3 == 0
                nA += 100
            Else
                nA += 10
            EndIf
        Else
            Do Case
            Case i % 5 == 0
                nB += 100
            Case i % 3 == 0
                nB += 10
            Otherwise
                nB += 1
                If i > 10
                    nC -= 1
                EndIf
            EndCase
        EndIf
    Next
    ConOut("tally", nA, nB, nC)
    aOrders := {{"P", 10}, {"S", 0}, {"H", 3}, {"S", 7}, {"P", 2}, {"H", 1}, {"H", 0}, {"S", 5}, {"H", 9}, {"H", 4}}
    While nOrder < Len(aOrders)
        nOrder++
        If aOrders[nOrder][1] == "P"
            nPending++
        ElseIf aOrders[nOrder][1] == "S"
            If aOrders[nOrder][2] > 0
                nShipped++
            Else
                nShipped++
            EndIf
        Else
            nHeld++
        EndIf
    EndDo
    ConOut("pending", nPending, "shipped", nShipped, "held", nHeld)
    nA := 0
    If nA > 1
    ElseIf nA > 0
        If nA > 2
        EndIf
    EndIf
    ConOut("empty", nA)
Return
