// An import routine as application code writes it: the error block logs
// each failure and BREAKs out to RECOVER, which receives the error object.
// A block that returns lets the error go on to its handler (or end the
// run); one that fails itself is not run again, and its own error goes on;
// a background job starts without the program's block.
// expect: A = 5
// expect: B falhou: division by zero
// expect: C = 3
// expect: log: linha 2: division by zero
// expect: bloco restaurado: .T.
// expect: aviso: codigo vazio
// expect: catch: codigo vazio
// expect: recover: division by zero (falhas 1)
// expect: job: U
// expect: aviso: modulo by zero
// expect runtime error: modulo by zero
User Function Main()
    Local aLinhas := {{"A", 10, 2}, {"B", 5, 0}, {"C", 9, 3}}
    Local nI, oErr, bOld, aLog := {}, nFalhas := 0

    bOld := ErrorBlock({|e| AAdd(aLog, "linha " + cValToChar(nI) + ": " + e:Description), Break(e)})
    For nI := 1 To Len(aLinhas)
        Begin Sequence
            ConOut(aLinhas[nI][1] + " = " + cValToChar(Rateio(aLinhas[nI])))
        Recover Using oErr
            ConOut(aLinhas[nI][1] + " falhou: " + oErr:Description)
        End Sequence
    Next
    AEval(aLog, {|c| ConOut("log: " + c)})
    ErrorBlock(bOld)
    ConOut("bloco restaurado: " + cValToChar(ErrorBlock() == bOld))

    // A block that only warns: the error reaches CATCH as it would without it.
    ErrorBlock({|e| ConOut("aviso: " + e:Description)})
    Try
        Valida("")
    Catch oErr
        ConOut("catch: " + oErr:Description)
    EndTry

    // A block that fails: its own error goes on, and it runs once.
    ErrorBlock({|e| nFalhas++, 1 / 0})
    Begin Sequence
        nI := 7 % 0
    Recover Using oErr
        ConOut("recover: " + oErr:Description + " (falhas " + cValToChar(nFalhas) + ")")
    End Sequence

    StartJob("U_Tarefa", GetEnvServer(), .T.)

    ErrorBlock({|e| ConOut("aviso: " + e:Description)})
    nI := 7 % 0
    ConOut("not reached")
Return

Static Function Rateio(aLinha)
Return aLinha[2] / aLinha[3]

Static Function Valida(cCodigo)
    If Empty(cCodigo)
        UserException("codigo vazio")
    EndIf
Return .T.

User Function Tarefa()
    ConOut("job: " + ValType(ErrorBlock()))
Return
