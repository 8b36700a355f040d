// Recursive calls: fib(32).
User Function Main()
    ConOut(Fib(32))
Return

Static Function Fib(n)
    If n < 2
        Return n
    EndIf
Return Fib(n - 1) + Fib(n - 2)
