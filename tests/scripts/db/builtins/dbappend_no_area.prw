// DBAPPEND with no table selected ends the run.
// args: run {file} --db-path {tmp}/t.db
// expect runtime error: DbAppend: nenhuma área selecionada
User Function Main()
    DbAppend()
    ConOut("not reached")
Return
