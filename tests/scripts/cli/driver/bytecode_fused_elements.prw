// args: bytecode {file}
// Elements of arrays held in arrays set in place, elements as the right
// operand of arithmetic, two numbers worked out straight into an element,
// and SQRT performed in place, each marked where its fused instruction
// starts.
Local a := {{1, 2}}, b := {3}, n := 2
a[1][2] := a[1][2] + n * b[1]
b[1] := b[1] - n * a[1][1]
a[1][1] := n
n := Sqrt(n - a[1][1])
