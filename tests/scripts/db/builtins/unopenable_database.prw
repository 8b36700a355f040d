// A database that cannot be opened: a warning, then every operation that
// needs it fails with the database's name and the cause instead of doing
// nothing. TRY catches the error; uncaught it ends the run with status 1.
// Built-ins that need no database still answer.
// args: run {file} --db-path /proc/no-such-folder/t.db
// expect stderr: Warning: cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: [] .F.
// expect: DbCreate cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: DbUseArea cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: DbAppend cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: REPLACE cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: RecLock cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: Eof cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: TCSqlExec cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect runtime error: cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
User Function Main()
    Local oErr
    ConOut("[" + Alias() + "]", Used())
    Try
        DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    Catch oErr
        ConOut("DbCreate", oErr:Description)
    EndTry
    Try
        DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    Catch oErr
        ConOut("DbUseArea", oErr:Description)
    EndTry
    Try
        DbAppend()
    Catch oErr
        ConOut("DbAppend", oErr:Description)
    EndTry
    Try
        REPLACE A1_COD WITH "000001"
    Catch oErr
        ConOut("REPLACE", oErr:Description)
    EndTry
    Try
        RecLock("SA1", .F.)
    Catch oErr
        ConOut("RecLock", oErr:Description)
    EndTry
    Try
        ConOut(Eof())
    Catch oErr
        ConOut("Eof", oErr:Description)
    EndTry
    Try
        TCSqlExec("CREATE TABLE T (X INTEGER)")
    Catch oErr
        ConOut("TCSqlExec", oErr:Description)
    EndTry
    DbAppend()
    ConOut("not reached")
Return
