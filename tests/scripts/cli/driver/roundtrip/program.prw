// Runs directly; compile.prw and exec.prw run it through a bytecode file.
// Windows-1252 source: expectations in program.out.
User Function Main()
    Local nI, cOut := ""
    Local bTwice := {|x| x * 2}
    Static nCalls := 0
    For nI := 1 To 3
        cOut += Describe(nI)
    Next
    ConOut(cOut)
    ConOut("Preço: " + Eval(bTwice, 0.75) + " €")
    ConOut(1234567.5, 1 / 3, .T., Nil)
    ConOut("back\slash", 'say "hi"', "it's")
Return

Static Function Describe(n)
Return "[" + n + "]"
