// With a database that cannot be opened, an alias form fails like every
// operation that needs the database, with an error TRY catches, and the
// current alias stays as it was.
// args: run {file} --db-path /proc/no-such-folder/t.db
// expect stderr: Warning: cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
// expect: read cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory []
// expect: write cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory []
User Function Main()
    Local oErr
    Try
        ConOut(SA1->(Alias()))
    Catch oErr
        ConOut("read", oErr:Description, "[" + Alias() + "]")
    EndTry
    Try
        SA1->A1_NOME := "x"
    Catch oErr
        ConOut("write", oErr:Description, "[" + Alias() + "]")
    EndTry
Return
