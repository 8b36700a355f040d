// args: bytecode {file}
x := 1000000 + 0.5
y := 'say "hi"'

Function Twice(n)
    Local m := n * 2
Return m
