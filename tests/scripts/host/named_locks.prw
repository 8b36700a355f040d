// Named locks never wait, compare names exactly, and are shared by a program
// and its jobs: contending jobs lose no update.
Local aCounter := {0}, aJobs := {}, i

ConOut(GlbNmLock("A"), GlbNmLock("A"), GlbNmLock("a"))      // expect: .T. .F. .T.
ConOut(GlbNmUnlock("A"), GlbNmUnlock("A"), GlbNmUnlock("a")) // expect: .T. .F. .T.
ConOut(GlbNmLock(5), GlbNmLock("5"), GlbNmUnlock("5"))       // expect: .T. .F. .T.
ConOut(GlbNmLock(), GlbNmUnlock(NIL), GlbNmUnlock("Nil"))    // expect: .T. .T. .F.

// A lock the program holds is held for its jobs too.
GlbNmLock("MAIN")
i := FwJobStart("TryLock", "MAIN")
Collect(i)
ConOut(FwJobPoll(i))                                         // expect: .F.
GlbNmUnlock("MAIN")

// Four jobs add 250 each under the lock.
For i := 1 To 4
    AAdd(aJobs, FwJobStart("AddUnderLock", aCounter, 250))
Next
AEval(aJobs, {|c| Collect(c)})
ConOut(aCounter[1])                                          // expect: 1000

// A job that ends holding a lock gives it back.
i := FwJobStart("TryLock", "LEFT")
Collect(i)
ConOut(FwJobPoll(i), GlbNmLock("LEFT"))                      // expect: .T. .T.

Function TryLock(cName)
Return GlbNmLock(cName)

Function AddUnderLock(a, n)
    Local i, nSeen
    For i := 1 To n
        While !GlbNmLock("COUNTER")
            Sleep(1)
        EndDo
        nSeen := a[1]
        Sleep(0)
        a[1] := nSeen + 1
        GlbNmUnlock("COUNTER")
    Next
Return

Static Function Collect(cId)
    While !FwJobDone(cId)
        Sleep(5)
    EndDo
Return
