// Unknown methods of FWGridProcess are named in lower case.
// expect runtime error: unknown method foo on FWGridProcess
User Function Main()
    Local oGrid := FWGridProcess():New("R")
    oGrid:Foo()
Return
