// A method FWMBrowse does not have ends the run; a program cannot catch it.
// expect runtime error: unknown method REFRESH on FWMBrowse
User Function Main()
    Local oBrowse := FWMBrowse():New()
    Try
        oBrowse:Refresh()
    Catch oError
        ConOut("caught")
    EndTry
Return
