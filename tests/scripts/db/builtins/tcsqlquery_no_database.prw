// TCSQLQUERY on a database that cannot be opened ends the run naming the
// database and the cause.
// args: run {file} --db-path /proc/no-such-folder/t.db
// expect runtime error: cannot open database /proc/no-such-folder/t.db: mkdir /proc/no-such-folder: No such file or directory
User Function Main()
    TCSqlQuery("SELECT 1")
Return
