// MsDialog objects: MsDialog():New() makes a dialog titled "Nil" current and
// yields Nil; the methods that only answer; an unknown one ends the run.
// expect: U MsDialog Nil Nil Nil Nil
// expect runtime error: unknown method FOO on MsDialog
User Function Main()
    Local oDlg := MsDialog():New(0, 0, 10, 10, "x")
    Local oOther := MSDIALOG(0, 0, 10, 10, "y")
    ConOut(ValType(oDlg) + " " + GetClassName(oOther) + " " + cValToChar(oOther:End()) + " " + ;
        cValToChar(oOther:Close()) + " " + cValToChar(oOther:New()) + " " + cValToChar(oOther:Deactivate()))
    oOther:Foo()
Return
