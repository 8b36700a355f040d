// Text forms of numbers: whole values in plain digits, others in the digits
// they read as (at most 15 significant ones), with an exponent only below
// 1e-4 and from 1e15 on.
// expect: 1234567.5
// expect: 1000000
// expect: 100000
// expect: 123456.5
// expect: 0.1
// expect: 2.5
// expect: 0.0001
// expect: 1e-05
// expect: -2.5e-07
// expect: 0.333333333333333
// expect: 1.4142135623731
// expect: 1000000000000000
// expect: 0
// expect: 0
// expect: +Inf
// expect: -Inf
// expect: NaN
// expect: 42 400 12 0 -350 1.2
ConOut(1234567.5)
ConOut(1000000)
ConOut(100000)
ConOut(123456.5)
ConOut(0.1)
ConOut(10 / 4)
ConOut(0.0001)
ConOut(1 / 100000)
ConOut(-2.5 / 10000000)
ConOut(1 / 3)
ConOut(2 ^ 0.5)
ConOut(1000000 * 1000000000)
ConOut(-0)
ConOut(0 * -1)
ConOut(0 ^ -1)
ConOut(-(2 ^ 1024))
ConOut((0 - 1) ^ 0.5)
ConOut("  42" * 1, "4e2" * 1, "12abc" * 1, "abc" * 1, " -3.5e2x" * 1, "1.2.3" * 1)
