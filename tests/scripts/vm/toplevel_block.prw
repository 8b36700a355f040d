// A block written at top level sees the top-level variables it uses.
// expect: 6
// expect: 8
// expect: 9
nBase := 5
bAdd := {|x| x + nBase}
ConOut(Eval(bAdd, 1))
nBase := 7
ConOut(Eval(bAdd, 1))
Eval({|| nBase := 8})
ConOut(nBase + 1)
