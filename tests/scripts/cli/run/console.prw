// Console output and the plain fallbacks of the message built-ins when no
// screen provider is installed (standard input is not a console here).
// expect: 1 .T. Nil
// expect: 
// expect: ac
// expect: [INFO] Information: x
// expect: [INFO] Title: text
// expect: [STOP] Nil: x
// expect: [STOP] Stop: y
// expect: [ALERT] Alert: 
// expect: [ALERT] x
// expect: .T.
// expect: 0
// expect: abc
// expect: []
// expect: done
User Function Main()
    ConOut(1, .T., Nil)
    ConOut()
    ConOutRaw("a", "b")
    ConOutRaw()
    ConOut("c")
    MsgInfo("x")
    MsgInfo("text", "Title")
    MsgStop("x", Nil)
    MsgStop("y")
    MsgAlert()
    Alert("x", "T")
    ConOut(MsgYesNo("Continue?"))
    ConOut(FwMenuSelect({"a", "b"}, "Pick"))
    ConOut(FwGetText("Name", "abc"))
    ConOut("[" + FwGetText("Name") + "]")
    conout("done")
Return
