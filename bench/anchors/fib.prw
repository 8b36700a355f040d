// Recursive calls: Fib(32), about 7 million calls.
User Function Main()
    ConOut(Fib(32))
Return

Static Function Fib(n)
    If n < 2
        Return n
    EndIf
Return Fib(n - 1) + Fib(n - 2)
