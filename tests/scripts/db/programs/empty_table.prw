// A report over a table with no records yet: after DbGoTop both ends hold,
// and they still do after the moves a report makes, so neither a While
// !Eof() nor a While !Bof() loop runs.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nLines := 0
    DbCreate("SZ9", {{"Z9_COD", "C", 6, 0}})
    DbSelectArea("SZ9")
    DbGoTop()
    ConOut(Bof(), Eof())                  // expect: .T. .T.
    DbSkip()
    ConOut(Bof(), Eof())                  // expect: .T. .T.
    DbSkip(5)
    ConOut(Bof(), Eof(), RecNo())         // expect: .T. .T. 1
    DbSkip(-1)
    ConOut(Bof(), Eof())                  // expect: .T. .T.
    DbGoBottom()
    While !Bof()
        nLines++
        DbSkip(-1)
    EndDo
    DbGoTop()
    While !Eof()
        nLines++
        DbSkip()
    EndDo
    ConOut(nLines, Bof(), Eof())          // expect: 0 .T. .T.
Return
