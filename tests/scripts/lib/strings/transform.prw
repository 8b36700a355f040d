// TRANSFORM, one case per line. Q() brackets a text so the field's blanks
// show.
User Function Main()
    // Pictures of digit positions and a point apply their width like every
    // template; the positions after the point say how many decimals show,
    // correctly rounded (exact ties away from zero).
    ConOut(Q(Transform(42, "999")), Q(Transform(12345, "999")), Q(Transform(1234.5, "9999")), Q(Transform(1235.5, "9999")), Q(Transform(3.14159, "9.9")))  // expect: [ 42] [***] [1235] [1236] [3.1]
    ConOut(Q(Transform(2, "9.")), Q(Transform(0.125, "99.99")), Q(Transform(-0.001, "9.99")), Q(Transform(5, "#.##")), Q(Transform(-7, "999")), Q(Transform(-7, "9")))  // expect: [2.] [ 0.13] [0.00] [5.00] [ -7] [*]
    ConOut(Q(Transform(Nil, "999")), Q(Transform(.T., "9")), Q(Transform(CToD("01/02/2024"), "99")), Q(Transform(12.345, "###.#")))  // expect: [  0] [1] [ 0] [ 12.3]
    // Pictures without digit positions show the value's text form.
    ConOut(Q(Transform(5, "")), Q(Transform(5, "@E")), Q(Transform(.T., "@Y")), Q(Transform(0.00001, "XXX")))  // expect: [5] [5] [.T.] [1e-05]
    ConOut(Q(Transform(CToD("01/02/2024"), "")), Q(Transform(Nil)), Q(Transform({1}, "@!")))  // expect: [01/02/2024] [Nil] [{1}]

    // Numeric templates: width, thousands, decimal comma, sign, overflow
    ConOut(Q(Transform(1234.5, "@E 9,999.99")), Q(Transform(1234.5, "9,999.99")), Q(Transform(1234.5, "@R 9,999.99")))  // expect: [1.234,50] [1,234.50] [1,234.50]
    ConOut(Q(Transform(5, "@E 9,999.99")), Q(Transform(-5, "@E 9,999.99")), Q(Transform(0.5, "@E 9,999.99")))  // expect: [    5,00] [   -5,00] [    0,50]
    ConOut(Q(Transform(1234567.891, "@E 999,999,999.99")), Q(Transform(-12, "@E 9,999")), Q(Transform(999.995, "@E 999.99")))  // expect: [  1.234.567,89] [  -12] [******]
    ConOut(Q(Transform(12345, "@E 9,999.99")), Q(Transform(-1234, "@E 9,999")), Q(Transform(-5, "@E 9")), Q(Transform(10, "@E 9")))  // expect: [********] [*****] [*] [*]
    ConOut(Q(Transform(2.5, "@E 9")), Q(Transform(0.125, "@E 9.99")), Q(Transform(0.5, "@E .99")), Q(Transform(1.5, "@E .99")))  // expect: [3] [0,13] [,50] [***]
    ConOut(Q(Transform(123, "@R 99-9")), Q(Transform(5, "@E 999")), Q(Transform(7, "99 kg")), Q(Transform(12.5, "@R ***9.99")))  // expect: [12-3] [  5] [ 7 kg] [**12.50]
    ConOut(Q(Transform(-0.001, "@E 9.99")), Q(Transform(Val("nan"), "@E 9,999")), Q(Transform(Val("inf"), "@E 99")))  // expect: [0,00] [  NaN] [**]
    // Picture functions on numbers
    ConOut(Q(Transform(0, "@Z 999.99")), Q(Transform(0.001, "@Z 9.99")), Q(Transform(1, "@Z 9")), Q(Transform(0, "@Z")))  // expect: [      ] [    ] [1] []
    ConOut(Q(Transform(42, "@B 99999")), Q(Transform(-42, "@B 99999")), Q(Transform(42, "@BE 9,999.9")))  // expect: [42   ] [-42  ] [42,0   ]
    ConOut(Q(Transform(-42, "@X 999")), Q(Transform(42, "@X 999")), Q(Transform(42, "@C 999")), Q(Transform(-42, "@C 999")))  // expect: [ 42 DB] [ 42] [ 42 CR] [-42]
    ConOut(Q(Transform(-42, "@( 999")), Q(Transform(42, "@( 999")), Q(Transform(-1.5, "@E(X")))  // expect: [( 42)] [ 42] [(1,5) DB]
    ConOut(Q(Transform(1234.5, "@E")), Q(Transform(-5, "@X")), Q(Transform(-5, "@e")))  // expect: [1234,5] [5 DB] [-5]

    // Character templates
    ConOut(Transform("12345678901", "@R 999.999.999-99"), Transform("12345678", "@R 99999-999"))  // expect: 123.456.789-01 12345-678
    ConOut(Transform("abc", "@!"), Transform("ação", "@!"), Transform("abc", "!!X"), Transform("abc", "999"))  // expect: ABC AÇÃO ABc abc
    ConOut(Q(Transform("abcdef", "XX-XX")), Q(Transform("ab", "@R XX-XX")), Q(Transform("abcdef", "XXX")), Q(Transform("ab", "XXXX")))  // expect: [ab-de] [ab-  ] [abc] [ab  ]
    ConOut(Q(Transform("abc", "")), Q(Transform("abc", "@R")), Q(Transform("abc", "@R! X-X")), Q(Transform("", "@R 99/99")))  // expect: [abc] [abc] [A-B] [  /  ]
    // Logical templates
    ConOut(Transform(.T., "L"), Transform(.F., "L"), Transform(.T., "Y"), Transform(.F., "@R Y"), Transform(.F., ""))  // expect: T F Y N .F.
Return

Static Function Q(c)
Return "[" + c + "]"
