// args: bytecode {file}
// env: ZELVO_VM_NO_FUSION=1
// With fusion switched off at start the linker forms no fused instruction,
// and the listing marks none.
Local i, s := 0
For i := 1 To 3
    s := s + i
Next
