// The page the web-mode benchmark opens 200 times: twenty output lines,
// then a yes/no question that echoes one line for every "yes".
User Function Main()
    Local i
    For i := 1 To 20
        ConOut("linha " + cValToChar(i))
    Next
    While MsgYesNo("de novo?", "bench")
        ConOut("eco")
    EndDo
Return
