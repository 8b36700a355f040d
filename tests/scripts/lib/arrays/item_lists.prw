// An order's item list edited the usual ways: a copy kept to undo changes,
// an item removed with ADEL then ASIZE, an item put in with ASIZE then AINS.
User Function Main()
    Local aItems := {{"A01", 2, {"kg", 1.5}}, {"B02", 1, {"un", 1}}, {"C03", 5, {"cx", 12}}}
    Local aSaved := AClone(aItems)
    Local aSelf, aCopy, aShared, aTot

    // Changes to the working list, nested arrays included, leave the copy alone
    aItems[1][2] := 9
    aItems[2][3][1] := "pc"
    AAdd(aItems[3][3], "extra")
    ConOut(Items(aSaved))                 // expect: A01 2 kg 1.5 | B02 1 un 1 | C03 5 cx 12 |
    ConOut(Items(aItems))                 // expect: A01 9 kg 1.5 | B02 1 pc 1 | C03 5 cx 12 extra |

    // Removing the second item: ADEL keeps the length and leaves Nil last
    aItems := AClone(aSaved)
    ADel(aItems, 2)
    ConOut(Len(aItems), aItems[2][1], aItems[3])                      // expect: 3 C03 Nil
    ASize(aItems, Len(aItems) - 1)
    ConOut(Items(aItems))                 // expect: A01 2 kg 1.5 | C03 5 cx 12 |

    // Putting one in at the top: AINS keeps the length and drops the last
    ASize(aItems, Len(aItems) + 1)
    AIns(aItems, 1)
    aItems[1] := {"Z00", 3, {"un", 2}}
    ConOut(Items(aItems))                 // expect: Z00 3 un 2 | A01 2 kg 1.5 | C03 5 cx 12 |
    ConOut(Deleted({1, 2, 3}, 1), Deleted({1, 2, 3}, 3), Deleted({1}, 1), Deleted({1, 2}, 3), Deleted({}, 1))  // expect: {2, 3, Nil} {1, 2, Nil} {Nil} {1, 2} {}
    ConOut(Inserted({1, 2, 3}, 1), Inserted({1, 2, 3}, 3), Inserted({1, 2, 3}, 4), Inserted({}, 1), Inserted({1}, 0))  // expect: {Nil, 1, 2} {1, 2, Nil} {1, 2, 3} {} {1}

    // A copy keeps the shape of what it copies: an array that stands twice in
    // the source stands twice in the copy, one holding itself holds the copy
    aShared := {1}
    aCopy := AClone({aShared, aShared})
    aCopy[1][1] := 7
    ConOut(aCopy, aShared)                // expect: {{7}, {7}} {1}
    aSelf := {"x", Nil}
    aSelf[2] := aSelf
    aCopy := AClone(aSelf)
    aCopy[1] := "y"
    ConOut(aCopy[2][1], aCopy[2][2][2][1], aSelf[1], aSelf[2][1])   // expect: y y x x

    // Monthly totals started in one line, and the list cut and grown in place
    // by keeping what the array functions answer
    aTot := AFill(Array(12), 0)
    aTot[3] += 150
    ConOut(Len(aTot), aTot[1], aTot[3])                               // expect: 12 0 150
    aItems := ASize(AClone(aSaved), 2)
    aItems := ADel(aItems, 1)
    aItems := AIns(aItems, 2)
    ConOut(Len(aItems), aItems[1][1], aItems[2])                      // expect: 2 B02 Nil
    ConOut(ASize("x", 2), AFill(Nil, 0))                              // expect: Nil Nil
Return

Static Function Items(aList)
    Local cText := "", nI, nJ
    For nI := 1 To Len(aList)
        cText += aList[nI][1] + " " + cValToChar(aList[nI][2])
        For nJ := 1 To Len(aList[nI][3])
            cText += " " + cValToChar(aList[nI][3][nJ])
        Next
        cText += " | "
    Next
Return RTrim(cText)

Static Function Deleted(a, n)
    ADel(a, n)
Return a

Static Function Inserted(a, n)
    AIns(a, n)
Return a
