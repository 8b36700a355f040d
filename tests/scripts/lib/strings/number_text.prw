// Numbers to text and back, one case per line. Q() brackets a text so the
// padding shows.
User Function Main()
    Local oErr, c

    // STR without a width: the digits the number reads as (at most 15
    // significant ones, every digit of a whole number), never an exponent
    ConOut(Q(Str(5)), Q(Str(-5)), Q(Str(-0)), Q(Str(0.1 + 0.2)))      // expect: [5] [-5] [0] [0.3]
    ConOut(Q(Str(1e-7)), Q(Str(1e15)), Q(Str(1e20)), Q(Str(0.00001)), Q(Str(-2.5)))  // expect: [0.0000001] [1000000000000000] [100000000000000000000] [0.00001] [-2.5]
    ConOut(Q(Str(2^63)), Q(Str(Val("nan"))), Q(Str(Val("inf"))), Q(Str(-Val("inf"))))  // expect: [9223372036854775808] [NaN] [+Inf] [-Inf]
    // STR with a width: right-aligned, no decimals unless asked, asterisks when too wide
    ConOut(Q(Str(5, 10)), Q(Str(3.7, 4)), Q(Str(-3.7, 4)), Q(Str(12345, 3)), Q(Str(123, 3)))  // expect: [         5] [   4] [  -4] [***] [123]
    ConOut(Q(Str(5, 10, 2)), Q(Str(3.14159, 8, 2)), Q(Str(123.456, 5, 2)), Q(Str(-1.5, 4, 1)))  // expect: [      5.00] [    3.14] [*****] [-1.5]
    ConOut(Q(Str(5, 0)), Q(Str(5, -3)), Q(Str(5, Nil, 2)), Q(Str(2.5, 0, 0)))  // expect: [5] [5] [5.00] [3]
    // STR with decimals: the digits the number reads as, rounded, ties away from zero
    ConOut(Q(Str(2.5, 10, 0)), Q(Str(3.5, 1, 0)), Q(Str(0.125, 4, 2)), Q(Str(0.375, 4, 2)), Q(Str(1.005, 4, 2)))  // expect: [         3] [4] [0.13] [0.38] [1.01]
    ConOut(Q(Str(-0.001, 5, 2)), Q(Str(3.14159, 1, -1)), Q(Str(1.5, 1, Nil)), Q(Str(1, 1, 2.9)))  // expect: [-0.00] [3] [2] [*]
    ConOut(Q(Str(0.1, 0, 20)), Q(Str(1e22, 0, 1)))                    // expect: [0.10000000000000000000] [10000000000000000000000.0]
    ConOut(Q(Str("12abc", 3)), Q(Str(.T., 2)), Q(Str(Nil)))            // expect: [ 12] [ 1] [0]
    Try
        c := Str(1, 10, 1e12)
    Catch oErr
        ConOut(oErr:Description)                                       // expect: string size limit exceeded (268435456 bytes)
    EndTry

    // STRZERO: rounded as STR rounds (to no decimals or those asked for),
    // zeros after the sign up to the width; a zero has no sign
    ConOut(StrZero(7, 3), StrZero(1234, 3), StrZero(3.9, 2), StrZero(5, 0), StrZero(5))  // expect: 007 1234 04 5 5
    ConOut(StrZero(-5, 3), StrZero(-5, 2), StrZero(-5, 1), StrZero(-3.7, 4), StrZero(-0.5, 3), StrZero(-0.4, 3))  // expect: -05 -5 -5 -004 -01 000
    ConOut(StrZero(1e20, 22), StrZero(12, 4, 2), StrZero(12, 6, 2), StrZero("42", 4), StrZero(2.5, 3, -1))  // expect: 0100000000000000000000 12.00 012.00 0042 003
    Try
        c := StrZero(1, 2^40)
    Catch oErr
        ConOut(oErr:Description)                                       // expect: string size limit exceeded (268435456 bytes)
    EndTry

    // VAL: the leading number of the text
    ConOut(Val("  42  "), Val("1e3"), Val("-.5"), Val("+7."), Val(Chr(160) + "8"))  // expect: 42 1000 -0.5 7 8
    ConOut(Val("12abc"), Val("1,5"), Val("1.2.3"), Val("12e"), Val("12e+"), Val("3e2x"))  // expect: 12 1 1.2 12 12 300
    ConOut(Val(""), Val("abc"), Val("-"), Val("."), Val("+-1"), Val(" - 1"))  // expect: 0 0 0 0 0 0
    ConOut(Val("1e400"), Val("-1e400"), Val("1e-400"), Val("INF"), Val("-Infinity"), Val("nan"), Val("-nan"))  // expect: +Inf -Inf 0 +Inf -Inf NaN 0
    ConOut(Val("0x1p4"), Val("0X1.8P1"), Val("0x10"), Val("0x1_0p0"), Val("0x_1p1"))  // expect: 16 3 0 16 2
    ConOut(Val("1_000"), Val("1__0"), Val("_1"), Val("1_"), Val("1_0.2_5e1_0"))  // expect: 1000 1 0 1 102500000000
    ConOut(Val(42), Val(.T.), Val(Nil), Val("0.1") + Val("0.2") == 0.1 + 0.2)  // expect: 42 0 0 .T.

    // CVALTOCHAR: the value model's text form
    ConOut(cValToChar(0.00001), Str(0.00001), cValToChar(1e21), cValToChar(-2.5))  // expect: 1e-05 0.00001 1000000000000000000000 -2.5
    ConOut(cValToChar(.T.), cValToChar(), cValToChar("a b"), cValToChar({1, "x"}), cValToChar({|| 1}))  // expect: .T. Nil a b {1, x} {|| ... }
    ConOut(cValToChar(CToD("25/12/2024")), cValToChar(Nil))           // expect: 25/12/2024 Nil
Return

Static Function Q(c)
Return "[" + c + "]"
