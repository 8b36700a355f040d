// A STATIC is set once and keeps its value between calls; each function has
// its own.
// expect: 1
// expect: 2
// expect: 3
// expect: 10
// expect: 4
User Function Main()
    ConOut(Counter())
    ConOut(Counter())
    ConOut(Counter())
    ConOut(Other())
    ConOut(Counter())
Return

Static Function Counter()
    Static n := 0
    n := n + 1
Return n

Static Function Other()
    Static n := 10
Return n
