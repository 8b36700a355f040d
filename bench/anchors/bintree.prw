// A binary search tree of nodes held as arrays {key, left, right}, built,
// searched and walked by recursive functions: 50,000 pseudo-random keys
// inserted, each looked up, the tree walked in order and its height taken,
// two rounds.
#define NODE_KEY   1
#define NODE_LEFT  2
#define NODE_RIGHT 3

Static Function Insert(aNode, nKey)
    If aNode == Nil
        Return {nKey, Nil, Nil}
    EndIf
    If nKey < aNode[NODE_KEY]
        aNode[NODE_LEFT] := Insert(aNode[NODE_LEFT], nKey)
    ElseIf nKey > aNode[NODE_KEY]
        aNode[NODE_RIGHT] := Insert(aNode[NODE_RIGHT], nKey)
    EndIf
Return aNode

Static Function Find(aNode, nKey)
    While aNode != Nil
        If nKey == aNode[NODE_KEY]
            Return .T.
        ElseIf nKey < aNode[NODE_KEY]
            aNode := aNode[NODE_LEFT]
        Else
            aNode := aNode[NODE_RIGHT]
        EndIf
    EndDo
Return .F.

// Adds the keys in order, each weighted by its place, so the order counts.
Static Function Walk(aNode, aTotal)
    If aNode != Nil
        Walk(aNode[NODE_LEFT], aTotal)
        aTotal[1] := aTotal[1] + 1
        aTotal[2] := (aTotal[2] + aNode[NODE_KEY] * (aTotal[1] % 7)) % 1000000007
        Walk(aNode[NODE_RIGHT], aTotal)
    EndIf
Return Nil

Static Function Height(aNode)
    Local nLeft, nRight
    If aNode == Nil
        Return 0
    EndIf
    nLeft := Height(aNode[NODE_LEFT])
    nRight := Height(aNode[NODE_RIGHT])
Return 1 + Max(nLeft, nRight)

User Function Main()
    Local nRound, i, nSeed, aRoot, nFound, aTotal, nSum := 0
    For nRound := 1 To 2
        aRoot := Nil
        nSeed := nRound
        For i := 1 To 50000
            nSeed := (nSeed * 16807) % 2147483647
            aRoot := Insert(aRoot, nSeed % 1000000)
        Next
        nFound := 0
        nSeed := nRound
        For i := 1 To 50000
            nSeed := (nSeed * 16807) % 2147483647
            If Find(aRoot, (nSeed + i % 2) % 1000000)
                nFound++
            EndIf
        Next
        aTotal := {0, 0}
        Walk(aRoot, aTotal)
        nSum := nSum + nFound + aTotal[1] + aTotal[2] + Height(aRoot)
    Next
    ConOut(nSum)
Return
