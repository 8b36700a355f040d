// args: bytecode {file}
// The questions blocks answer for AScan and ASort: an element compared with
// a captured variable, and two elements compared, each marked where its fused
// instruction starts.
Local a := {{"b", 2}, {"a", 1}}, cKey := "a"
ConOut(AScan(a, {|x| x[1] == cKey}))
ASort(a, , , {|x, y| x[2] < y[2]})
