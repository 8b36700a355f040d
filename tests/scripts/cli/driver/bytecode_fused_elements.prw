// args: bytecode {file}
// An element of an array held in an array set in place, elements as the
// right operand of arithmetic, and SQRT performed in place, each marked
// where its fused instruction starts.
Local a := {{1, 2}}, b := {3}, n := 2
a[1][2] := a[1][2] + n * b[1]
n := Sqrt(n - a[1][1])
