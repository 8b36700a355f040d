// args: run {file} --db-path {tmp}/t.db
// A field named by a macro is read and written like one written out.
User Function Main()
    Local cName := "ZZ_NOME", cQtd := "ZZ_QTD", x
    DbCreate("ZZ3", {{"ZZ_NOME", "C", 10, 0}, {"ZZ_QTD", "N", 5, 0}})
    DbSelectArea("ZZ3")
    DbAppend()
    REPLACE &cName WITH "abc", &cQtd WITH 2
    ZZ3->&cQtd += 3
    x := FIELD->&cName := "def"
    DbCommit()
    DbGoTop()
    ConOut("[" + ZZ3->&cName + "]", ZZ3->ZZ_QTD, x)
Return
// expect: [def] 5 def
