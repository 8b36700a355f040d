// Text forms of the other kinds, as ConOut prints them.
// expect: .T. .F. Nil
// expect: {1, {2}}
// expect: {}
// expect: {Nil, a, .T.}
// expect: 
// expect: 1 a .T.
// expect: C N L U A B
User Function Main()
    Local u, c := "x", n := 1, l := .T., a := {}, b := {|| 1}
    ConOut(.T., .F., u)
    ConOut({1, {2}})
    ConOut({})
    ConOut({Nil, "a", .T.})
    ConOut()
    ConOut(1, "a", .T.)
    ConOut(c:Type(), n:Type(), l:Type(), u:Type(), a:Type(), b:Type())
Return
