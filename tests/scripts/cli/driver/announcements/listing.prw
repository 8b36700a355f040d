// args: bytecode {file}
// Every argument of a call is announced: with the parameter's name when it
// is named, with an empty name when it is positional.
Function Main()
    Pair(1, b := 2)
    ConOut("x")
Return Nil

Static Function Pair(a, b)
Return a
