// An uncaught error prints "Error: " and its text on standard error, after the
// output made before it, and the status is 1.
// expect: first
// expect exit: 1
// expect stderr: Error: division by zero
ConOut("first")
ConOut(1 / 0)
