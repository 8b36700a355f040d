// A failing processing block: ACTIVATE waits for the workers, runs the
// after-execution block and then fails with the block's error.
// expect: worker 1
// expect: depois
// expect runtime error: quebrou
User Function Main()
    Local oGrid
    oGrid := FWGridProcess():New("R", "T", "D", {|| oGrid:CallExecute(1), UserException("quebrou")}, "P", "U_Um", .F.)
    oGrid:SetAfterExecute({|| ConOut("depois")})
    oGrid:Activate()
    ConOut("not reached")
Return

User Function Um(n)
    Sleep(200)
    ConOut("worker " + cValToChar(n))
Return
