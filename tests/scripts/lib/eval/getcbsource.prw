// GetCbSource names a block's hidden function, not its source text; a
// value that is not a block ends the run.
// expect: __codeblock_0 __codeblock_1
// expect runtime error: GetCbSource: argumento deve ser um bloco de código
User Function Main()
    Local b1 := {|| 1}, b2 := {|x| x + 1}, oErr
    ConOut(GetCbSource(b1), GetCbSource(b2))
    Try
        GetCbSource("{|| 1}")
    Catch oErr
        ConOut("not caught here")
    EndTry
Return
