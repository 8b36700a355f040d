// LOGMSG: one syslog-style line per call, appended to ZELVO_LOG.
// env: ZELVO_LOG={tmp}/app.log
Local cLog := GetEnv("ZELVO_LOG"), cText, aLines
ConOut(LogMsg("app", 1, 3, 0, "", "id", "a", Nil, "b"))      // expect: .T.
ConOut(LogMsg("", 30, 9, -5))                                // expect: .T.
ConOut(LogMsg("x", 0, 0, 2, "h", "p", "", "  trimmed  ", 1))  // expect: .T.
cText := MemoRead(cLog)
aLines := StrTokArr(cText, Chr(10))
ConOut(Len(cText) - Len(StrTran(cText, Chr(10), "")))       // expect: 3
ConOut(Left(aLines[1], 6))                                   // expect: <11>1 
ConOut(SubStr(aLines[1], 11, 1), SubStr(aLines[1], 14, 1), SubStr(aLines[1], 17, 1))  // expect: - - T
ConOut("[" + Right(aLines[1], 13) + "]")                     // expect: [app - id a b ]
ConOut(Left(aLines[2], 4) + "|" + Right(aLines[2], 8) + "|")  // expect: <0>1| - - -  |
ConOut(Left(aLines[3], 4) + "|" + Right(aLines[3], 18) + "|") // expect: <0>2|x h p trimmed   1 |
