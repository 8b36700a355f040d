// Small text utilities without any database or screen.
// Run it: morlac run examples/text_utils.prw
// It counts the words of a sample sentence: {"the": 2, "cat": 2, "saw": 1, "other": 1}

Static Function SplitWords(cText, cSep)
    Local aWords := {}
    Local nPos

    Default cSep := " "
    cText := AllTrim(cText)
    Do While !Empty(cText)
        nPos := At(cSep, cText)
        If nPos == 0
            AAdd(aWords, cText)
            Exit
        EndIf
        AAdd(aWords, Left(cText, nPos - 1))
        cText := LTrim(SubStr(cText, nPos + Len(cSep)))
    EndDo
Return aWords

User Function WordCount(cText)
    Local aWords
    Local oCount := JsonObject():New()
    Local nI, cKey

    Default cText := "the cat saw the other cat"
    aWords := SplitWords(cText)
    For nI := 1 To Len(aWords)
        cKey := Lower(aWords[nI])
        oCount[cKey] := IIf(oCount[cKey] == Nil, 1, oCount[cKey] + 1)
    Next
    Begin Sequence
        If Len(aWords) > 1000
            Break
        EndIf
    Recover
        ConOut("too many words")
    End Sequence

    Try
        ConOut(oCount:ToJson())
    Catch oErr
        ConOut("Error: " + oErr:Description)
    EndTry
Return Len(aWords)
