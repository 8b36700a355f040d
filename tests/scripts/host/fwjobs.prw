// FWJOBSTART starts a compiled function beside the program; FWJOBDONE and
// FWJOBPOLL collect its value once by id.
Local cId, cFail, cNil, aGate := {.F.}

// The job answers only once the gate opens: not done before, however slow
// the machine.
cId := FwJobStart("Answer", 40, aGate)
ConOut(cId, FwJobDone(cId), FwJobPoll(cId))          // expect: job-1 .F. Nil
aGate[1] := .T.
Wait(cId)
ConOut(FwJobDone(cId), FwJobPoll(cId))               // expect: .T. 42
ConOut(FwJobPoll(cId), FwJobDone(cId))               // expect: Nil .T.

// A failing job prints its error; its value is an empty text.
cFail := FwJobStart("NoSuchFunction")
Wait(cFail)
// expect: FWJOBSTART(NoSuchFunction) error: function NoSuchFunction not found
ConOut("[" + FwJobPoll(cFail) + "]", cFail)          // expect: [] job-2

// No argument looks for a function named Nil.
cNil := FwJobStart()
Wait(cNil)
// expect: FWJOBSTART(Nil) error: function Nil not found
ConOut(cNil, FwJobDone("job-99"), FwJobPoll("job-99"))   // expect: job-3 .T. Nil

// Arguments are shared by reference: the job fills the caller's array.
cId := FwJobStart("u_Fill", {}, "x", 2)
Wait(cId)
ConOut(FwJobPoll(cId))                               // expect: {x, x}

Static Function Wait(cId)
    While !FwJobDone(cId)
        Sleep(5)
    EndDo
Return

Function Answer(n, aGate)
    While !aGate[1]
        Sleep(5)
    EndDo
Return n + 2

Function u_Fill(a, c, n)
    Local i
    For i := 1 To n
        AAdd(a, c)
    Next
Return a
