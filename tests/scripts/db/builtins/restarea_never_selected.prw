// RESTAREA(GETAREA()) before any selection leaves no area selected, and the
// run goes on; so does a text naming no area.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    RestArea(GetArea())
    ConOut("reached", "[" + Alias() + "]", Select())       // expect: reached [] 0
    RestArea("")
    ConOut("[" + Alias() + "]", Eof())                      // expect: [] .T.
Return
