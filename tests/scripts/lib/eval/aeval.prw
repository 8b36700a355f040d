// AEval calls the block with each element and its position over the range
// that start and count choose, on the calling VM: the block sees the
// caller's PRIVATE variables and changes the LOCALs it captured.
// expect: [x1][y2]
// expect: [y2]
// expect: [x1]
// expect: <>
// expect: <>
// expect: [x1]
// expect: [x1][y2]
// expect: [x1]
// expect: {1, 2, 1, 2}
// expect: [11][22]
// expect: {x, y, z}
// expect: caller changed
User Function Main()
    Local a := {"x", "y"}
    Local aGrow := {1, 2}
    ConOut(Walk(a))
    ConOut(Walk(a, 2))
    ConOut(Walk(a, 0, 1))
    ConOut("<" + Walk(a, 1, -5) + ">")
    ConOut("<" + Walk(a, 5) + ">")
    ConOut(Walk(a, -3, 1))
    ConOut(Walk(a, 1, 99))
    ConOut(Walk(a, 1.9, 1.9))
    // Elements a block appends are not walked.
    AEval(aGrow, {|x| AAdd(aGrow, x)})
    ConOut(aGrow)
    // One that shortens the array ends the walk at the new length.
    ConOut(Walk({1, 2, 3, 4}, , , .T.))
    // The answer is the walked array itself.
    AAdd(AEval(a, {|| Nil}), "z")
    ConOut(a)
    PrivateSeen()
Return

Static Function Walk(a, nStart, nCount, lShrink)
    Local cSeen := ""
    AEval(a, {|x, i| cSeen := cSeen + "[" + x + i + "]", iif(lShrink == .T., ASize(a, 2), Nil)}, nStart, nCount)
Return cSeen

Static Function PrivateSeen()
    Private cName := "caller"
    Local aNames := {}
    AEval({1}, {|| AAdd(aNames, cName)})
    AEval({1}, {|| cName := "changed"})
    ConOut(aNames[1], cName)
Return
