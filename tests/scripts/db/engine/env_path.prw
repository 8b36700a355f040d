// Without --db-path the database is the file that ZELVO_DB names.
// env: ZELVO_DB={tmp}/from-env.db
// expect: .T. 1
User Function Main()
    DbCreate("ZZ1", {{"ZZ_COD", "C", 3, 0}})
    DbAppend()
    DbCommit()
    DbSelectArea("ZZ1")
    ConOut(File(GetEnv("ZELVO_DB")), RecCount())
Return
