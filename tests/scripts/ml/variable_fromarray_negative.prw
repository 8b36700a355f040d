// A negative dimension in FROMARRAY is an ordinary error: no TRY catches it
// and it ends the run.
Local x := Variable():FromArray({1, 2}, {2})
Local e
TRY
    x:FromArray({1, 2}, {2, -1})
CATCH e
    ConOut("caught")
ENDTRY
ConOut("not reached")
// expect runtime error: forma com dimensão negativa: [2 -1]
