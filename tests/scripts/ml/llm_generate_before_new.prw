// The class's failures end the run: TRY/CATCH does not catch them.
Local o := LLM()
TRY
    o:Generate("hello")
CATCH
    ConOut("caught")
ENDTRY
// expect runtime error: LLM:Generate: chame New() primeiro
