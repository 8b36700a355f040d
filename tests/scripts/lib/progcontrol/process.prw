// The process-control built-ins: the user exception, the function list, the
// argument count and SMARTJOB's answers.
// env: ZELVO_DB={tmp}/jobs.db
Local oErr, bCount := {|a, b| PCount()}

ConOut(PCount(), Three(1, 2), Three(), Three(1, 2, 3, 4))              // expect: 0 2 0 4
ConOut(Eval(bCount, 1), Counter():Run(1, 2, 3))                          // expect: 1 3
ConOut(GetPrograms())   // expect: {Alpha, Counter::New, Counter::Run, Three, Zeta, __codeblock_0, myJob}

Try
    ExUserException("Falha")
Catch oErr
    ConOut(oErr:Description, oErr:Severity, oErr:GenCode)              // expect: Falha ERROR 0
EndTry
Try
    ExUserException()
Catch oErr
    ConOut(oErr:Description)                                            // expect: Nil
EndTry

// No job starts for an empty name, an unknown one or a built-in.
ConOut(SmartJob(""), SmartJob("   "), SmartJob(), SmartJob("NoSuchFunction"), SmartJob("ConOut"))  // expect: .F. .F. .F. .F. .F.
// The name is trimmed and found as a job finds it; arguments start at the
// fourth. Only the job prints (the program's own line could come before or
// after the job's).
If !SmartJob("  myjob  ", "env", "x", 1, "two")
    ConOut("SmartJob did not start the job")
EndIf
// expect: job 1 two 2

Function myJob(a, b)
    ConOut("job", a, b, PCount())
Return

Function Three(a, b, c)
Return PCount()

Function Zeta()
Return

Static Function Alpha()
Return

Class Counter
    Method New() Constructor
    Method Run(a)
EndClass

Method New() Class Counter
Return Self

Method Run(a) Class Counter
Return PCount()
