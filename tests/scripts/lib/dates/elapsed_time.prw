// A batch routine that logs how long each step took, as batch jobs do:
// ELAPTIME of two clock texts is the elapsed time as HH:MM:SS, across
// midnight when the step ended on the next day; CTOT's seconds still give
// the number of seconds.
User Function Main()
    Local aPassos := {{"IMPORTACAO", "10:00:00", "12:30:15"}, {"FECHAMENTO", "23:59:50", "00:00:10"}, ;
                      {"CONFERENCIA", "8:05:00", "08:05:00"}}
    Local nI, cInicio

    For nI := 1 To Len(aPassos)
        ConOut(PadR(aPassos[nI][1], 12) + "Tempo: " + ElapTime(aPassos[nI][2], aPassos[nI][3]))
    Next
    // expect: IMPORTACAO  Tempo: 02:30:15
    // expect: FECHAMENTO  Tempo: 00:00:20
    // expect: CONFERENCIA Tempo: 00:00:00
    cInicio := Time()
    ConOut(ValType(ElapTime(cInicio, Time())), ElapTime(CToT("10:00:00"), CToT("12:30:15")))  // expect: C 9015
Return
