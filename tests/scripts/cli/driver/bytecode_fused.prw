// args: bytecode {file}
// Each instruction where the VM runs a fused instruction is marked with the fused instruction's
// name, also inside another fused instruction (a jump may land there) and at a loop's
// back edge; the other lines are those of the compiled code.
Local i, a := {3, 4}, s := 0
For i := 1 To Len(a)
    s := s + a[i]
Next
ConOut(Half(s))

Function Half(n)
Return n / 2
