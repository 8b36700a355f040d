// check runs the code generator too: EXIT outside a loop fails there.
// args: check {file}
// expect exit: 1
// expect stderr: Error: compiler error: Exit fora de um loop (linha 7)
User Function Main()
    ConOut("x")
    Exit
Return
