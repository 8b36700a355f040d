// Without a database every work-area and information built-in answers its
// plain value; only the raw-SQL built-ins end the run, and TRY does not
// catch that.
// args: run {file} --db-path /proc/no-such-folder/t.db
// expect: .T. .T. 0 0 .F. Nil Nil Nil
// expect: 0 [] 0 0 0 .F. Nil
// expect: .T. {1} .F. .F.
// expect: Nil Nil .F. [] .F. Nil
// expect: [      ] [DBFCDX] sa1 .F. 0 .F. 0
// expect: .T. Nil Nil Nil
// expect runtime error: TCSqlExec: nenhum banco de dados conectado
User Function Main()
    ConOut(Eof(), Bof(), RecCount(), RecNo(), DbSeek("x"), DbSkip(), DbGoTop(), DbGoBottom())
    ConOut(FCount(), "[" + Field(1) + "]", Header(), RecSize(), LastRec(), Deleted(), DbInfo(9))
    ConOut(DbRLock(), DbRLockList(), RLock(), FLock())
    ConOut(DbInfo(33), DbStruct(), DbSqlExec("X", "SELECT 1"), "[" + Alias() + "]", Found(), DbRecall())
    DbSelectArea("sa1")
    ConOut("[" + FWxFilial("SA1") + "]", "[" + RddName() + "]" , Alias(), DbSeek("x"), FieldPos("A"), Used(), Select())
    ConOut(RecLock("SA1", .T.), MsUnlock(), DbAppend(), DbCommit())
    Try
        TCSqlExec("SELECT 1")
    Catch oErr
        ConOut("caught")
    EndTry
Return
