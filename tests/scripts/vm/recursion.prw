// Recursive functions with parameters and locals.
// expect: 6765
// expect: 3628800
// expect: 1 2 Fizz 4 Buzz Fizz 7 8 Fizz Buzz 11 Fizz 13 14 FizzBuzz
User Function Main()
    Local i, cOut := ""
    ConOut(Fib(20))
    ConOut(Fact(10))
    For i := 1 To 15
        cOut += iif(i == 1, "", " ") + FizzBuzz(i)
    Next
    ConOut(cOut)
Return

Static Function Fib(n)
    If n < 2
        Return n
    EndIf
Return Fib(n - 1) + Fib(n - 2)

Static Function Fact(n)
Return iif(n <= 1, 1, n * Fact(n - 1))

Static Function FizzBuzz(n)
    Do Case
    Case n % 15 == 0
        Return "FizzBuzz"
    Case n % 3 == 0
        Return "Fizz"
    Case n % 5 == 0
        Return "Buzz"
    EndCase
Return "" + n
