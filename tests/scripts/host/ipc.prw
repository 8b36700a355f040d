// IPC semaphores between a program and its jobs: waits with a time-out, and
// each release wakes one waiter.
Local nStart, aJobs := {}, i, nWoken := 0, nTimedOut := 0, xResult, cId

// Nobody waits: a release finds nobody, a wait times out and leaves no state.
ConOut(IPCGo("X"), IPCCount("X"))                    // expect: .F. 0
nStart := Seconds()
ConOut(IPCWaitEx("X", 150), Seconds() - nStart >= 0.14, IPCCount("X"))  // expect: .F. .T. 0
ConOut(IPCWaitEx("X", 0))                            // expect: .F.

// Ping-pong: the job waits for PING, answers with PONG.
cId := FwJobStart("Responder")
WaitFor("PING", 1)
ConOut(IPCCount("ping"), IPCGo("Ping", "hello"))     // expect: 1 .T.
ConOut(IPCWaitEx("PONG", 5000))                      // expect: .T.
Collect(cId)
ConOut(FwJobPoll(cId))                               // expect: responded

// Three waiters, two releases: two wake, one times out.
For i := 1 To 3
    AAdd(aJobs, FwJobStart("Waiter", 1500))
Next
WaitFor("GATE", 3)
ConOut(IPCGo("GATE"), IPCGo("GATE"), IPCCount("GATE"))  // expect: .T. .T. 1
For i := 1 To 3
    Collect(aJobs[i])
    xResult := FwJobPoll(aJobs[i])
    If xResult
        nWoken++
    Else
        nTimedOut++
    EndIf
Next
ConOut(nWoken, nTimedOut, IPCCount("GATE"), IPCGo("GATE"))  // expect: 2 1 0 .F.

Function Responder()
    IPCWaitEx("PING", 5000)
    WaitFor("PONG", 1)
    IPCGo("PONG")
Return "responded"

Function Waiter(nMs)
Return IPCWaitEx("gate", nMs)

Static Function WaitFor(cName, n)
    Local nTries := 0
    While IPCCount(cName) < n .And. nTries++ < 1000
        Sleep(5)
    EndDo
Return

Static Function Collect(cId)
    While !FwJobDone(cId)
        Sleep(5)
    EndDo
Return
