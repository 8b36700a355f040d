// A file read in blocks: FREAD puts the bytes it read into the buffer passed
// by reference and answers how many there were.
User Function Main()
    Local cFile := GetTempPath() + "blocks.txt"
    Local nHandle, nRead, cBuf := Space(4), cAll := ""
    MemoWrite(cFile, "0123456789")
    nHandle := FOpen(cFile)
    nRead := FRead(nHandle, @cBuf, 4)
    While nRead > 0
        ConOut(nRead, "[" + cBuf + "]")
        cAll += Left(cBuf, nRead)
        nRead := FRead(nHandle, @cBuf, 4)
    EndDo
    // expect: 4 [0123]
    // expect: 4 [4567]
    // expect: 2 [89]
    ConOut(cAll, "[" + cBuf + "]")                      // expect: 0123456789 []
    // No read, no change: a count of 0, a handle not open, no @
    cBuf := "keep"
    ConOut(FRead(nHandle, @cBuf, 0), cBuf, FRead(99, @cBuf, 4), cBuf, FError())  // expect: 0 keep 0 keep 6
    FSeek(nHandle, 0)
    ConOut(FRead(nHandle, cBuf, 4), cBuf)               // expect: 4 keep
    FClose(nHandle)
    FErase(cFile)
Return
