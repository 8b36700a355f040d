// Operators on the built-in kinds: text joining, numeric views, integer
// remainder, orderings, containment, equality.
// expect: Total: 5
// expect: 5x
// expect: aNil
// expect: x1.5
// expect: x.T.
// expect: x{1, 2}
// expect: 2
// expect: 7
// expect: 0
// expect: 5
// expect: 3.5
// expect: 1024 1024
// expect: -5
// expect: -1 1 1 0
// expect: .T. .T. .T. .F. .T. .T.
// expect: .T. .T. .F. .F.
// expect: .T. .F. .T. .F. .T.
// expect: .F. .T. .F.
// expect: .T. .F.
User Function Main()
    Local u
    ConOut('Total: ' + 5)
    ConOut(5 + 'x')
    ConOut('a' + u)
    ConOut('x' + 1.5)
    ConOut('x' + .T.)
    ConOut('x' + {1, 2})
    ConOut(1 + .T.)
    ConOut('10' - 3)
    ConOut('abc' * 2)
    ConOut(2.5 * 2)
    ConOut(7 / 2)
    ConOut(2 ^ 10, 2 ** 10)
    ConOut(-'5')
    ConOut(-7 % 3, 7 % -3, 7.9 % 2.9, 5 % -1)
    ConOut('B' < 'a', 'ab' < 'abc', 'a' > 'B', 10 < '9', u < 1, 'x' <= 'x')
    ConOut('bc' $ 'abcd', '' $ 'x', 1 $ '1', 'abcd' $ 'bc')
    ConOut('abc' = 'abc', 'abc' = 'ab', u == Nil, 1 == '1', {1, {2}} == {1, {2}})
    ConOut(!.T., .Not. .F., 'a' != 'a')
    ConOut(.T. .And. 'x', .F. .Or. 0)
Return
