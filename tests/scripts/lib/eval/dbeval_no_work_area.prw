// Without a work-area engine DBEval evaluates nothing and answers Nil; a
// first argument that is not a block still ends the run.
// expect: Nil
// expect runtime error: DBEval: primeiro argumento deve ser um bloco de código
User Function Main()
    ConOut(DBEval({|| ConOut("not evaluated")}))
    DBEval("x")
Return
