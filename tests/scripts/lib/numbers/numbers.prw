// The number built-ins, one case per line. Every argument is read through
// its numeric view; MAX and MIN hand back one of their arguments itself.
User Function Main()
    Local i, n, lOk, aSeen

    ConOut(Abs(-5), Abs(5), Abs("-5"), Abs("x"), Abs(-0), Abs(.T.), Abs(Nil))  // expect: 5 5 5 0 0 1 0
    ConOut(Int(-1.5), Int(2.7), Int(-2.7), Int("3.9x"), Int(1e20), Int(-1e20))  // expect: -1 2 -2 3 100000000000000000000 -100000000000000000000
    ConOut(Int(Val("nan")), Int(Val("inf")), Int(-Val("inf")), Int(2^63 + 4096))  // expect: NaN +Inf -Inf 9223372036854779904
    ConOut(Round(2.5), Round(-2.5), Round(0.5), Round(1.005, 2), Round(1234.5678, 2), Round(1250, -2))  // expect: 3 -3 1 1.01 1234.57 1300
    ConOut(Round(1234, -2), Round(-0.4), Round(2.675, 2), Round(1.23456, 2.9), Round(1.23456, 2))  // expect: 1200 0 2.68 1.23 1.23
    ConOut(Round(123.456, 400), Round(123.456, -400), Round(Val("inf"), 2), Round(2^53 + 1, 0))  // expect: 123.456 0 +Inf 9007199254740992
    ConOut(NoRound(-1.239, 2), NoRound(5), NoRound(1.999), NoRound(1299, -2), NoRound(1.5, 1e9))  // expect: -1.23 5 1 1200 1.5
    ConOut(Floor(-1.5), Floor(1.5), Floor(2, 9), Floor("-0.5"))        // expect: -2 1 2 -1
    ConOut(Max(), Min(), Max(3), Max(1, 3, 2), Min(4, -1, 2), Min(.F., -1))  // expect: Nil Nil 3 3 -1 -1
    ConOut(Max("10", 5), ValType(Max("10", 5)), Max(.T., 0), Min(CToD("02/01/2024"), CToD("01/01/2024")))  // expect: 10 C .T. 01/01/2024
    ConOut(Max(1, Val("nan"), 2), Max(Val("nan"), 5), Max(2, "2"), ValType(Max(2, "2")))  // expect: 2 NaN 2 N
    ConOut(Power(2), Power(2, 10), Power(-8, 1/3), Power(0, -1), Power("2", "3"))  // expect: 1 1024 NaN +Inf 8
    ConOut(Pi(), Pi(1, 2), Deg2Rad(180), Rad2Deg(3.141592653589793), Deg2Rad(90))  // expect: 3.14159265358979 3.14159265358979 3.14159265358979 180 1.5707963267949
    ConOut(NAnd(), NAnd(6), NAnd(-1, 255), NOr(1, 2, 4), NXor(3, 5), NOr(-8, 1))  // expect: 0 6 255 7 6 -7
    ConOut(NXor(4294967296, 0), NAnd(-4294967296), NOr(Val("nan"), 1), NAnd(7.9, 3.9), NOr("12", .T.))  // expect: 2147483647 -2147483648 1 3 13
    ConOut(Randomize(), Randomize(7, 7), Randomize(10, 1), Randomize(5), Random(1))  // expect: 0 7 10 5 1
    // Near 9e18 numbers are multiples of 1,024: the top of the span, -9e18 +
    // 32766, and -9e18 + 32767 are one and the same number.
    ConOut(Randomize(-9e18, 9e18) >= -9e18 .And. Randomize(-9e18, 9e18) <= -9e18 + 32767)  // expect: .T.

    // Draws stay inside their ranges and reach both ends.
    lOk := .T.
    aSeen := {0, 0}
    For i := 1 To 3000
        n := Random(0)
        lOk := lOk .And. n >= 1 .And. n <= 100 .And. n == Int(n)
        aSeen[1] += Iif(n == 1, 1, 0)
        aSeen[2] += Iif(n == 100, 1, 0)
        n := Random(-5) + Random() - Random(3)
        lOk := lOk .And. n >= -1 .And. n <= 199
        n := Randomize(-5, 5)
        lOk := lOk .And. n >= -5 .And. n <= 4
        n := Randomize(0, 100000)
        lOk := lOk .And. n >= 0 .And. n <= 32766
    Next
    ConOut(lOk, aSeen[1] > 0, aSeen[2] > 0)                            // expect: .T. .T. .T.
Return
