// Functions that hand back a number worked out of their variables and
// constants: plain, in a method, under TRY, with a captured parameter, from
// a block, with texts and dates instead of numbers, and a modulo by zero.
// expect: plain 1 0 5.25
// expect: method 18 block 9
// expect: texts 0c 0
// expect: dates 20240107
// expect: guarded 13 captured 19
// expect: modulo by zero: modulo by zero
Class Box
    Data nSide
    Method New(n) Constructor
    Method Area(nTimes)
EndClass

Method New(n) Class Box
    ::nSide := n
Return Self

Method Area(nTimes) Class Box
    Local nSide := ::nSide
Return nSide * nSide * nTimes

User Function Main()
    Local i, nSum := 0, oErr, bTwice := {|a, b| a * 2 + b}
    For i := 1 To 5
        nSum := nSum + Scaled(i, i % 3) + Diff(i, 10)
    Next
    ConOut("plain", nSum, Diff(-0, 0), Scaled(2.5, 0.25))
    ConOut("method", Box():New(3):Area(2), "block", Eval(bTwice, 4, 1))
    ConOut("texts", Scaled("ab", "c"), Diff("ab", "c"))
    ConOut("dates", DToS(Diff(SToD("20240110"), 3)))
    ConOut("guarded", Guarded(7, 2), "captured", Captured(5, 1))
    Try
        ConOut(Remainder(7, 0))
    Catch oErr
        ConOut("modulo by zero:", oErr:Description)
    EndTry
Return

Static Function Scaled(a, b)
Return a * 2 + b

Static Function Diff(a, b)
Return a - b

Static Function Remainder(a, b)
Return a % b

Static Function Guarded(a, b)
    Try
        Return a * b - 1
    Catch
    EndTry
Return 0

Static Function Captured(a, b)
    Local bRead := {|| a}
    a := Eval(bRead) + 1
Return a * 3 + b
