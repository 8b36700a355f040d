// Endless recursion ends the run with an error, not a crash.
// expect error
User Function Main()
    Forever(1)
Return

Static Function Forever(n)
Return Forever(n + 1)
