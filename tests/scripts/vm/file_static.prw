// A file-level STATIC is set once and shared by the file's functions.
// expect: 101
// expect: 102
// expect: 102
Static nCalls := 100

Bump()
Bump()
ConOut(nCalls)

Static Function Bump()
    nCalls := nCalls + 1
    ConOut(nCalls)
Return
