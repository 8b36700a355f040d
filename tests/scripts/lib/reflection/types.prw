// TYPE of a name types the PRIVATE or PUBLIC variable of exactly that name
// (blanks around it ignored), any other text its value; VALTYPE types any
// value.
// expect: C C U N U U U
// expect: U B N C L A J D U O
User Function Main()
    Local n := 1, d As Date, oErr
    Private cVar := "x"
    ConOut(Type("cVar"), Type("  cVar  "), Type("CVAR"), Type("1 + 1"), Type(""), Type(), Type("n"))
    Try
        n := 1 / 0
    Catch oErr
    EndTry
    ConOut(ValType(), ValType({|| 1}), ValType(1), ValType("a"), ValType(.T.), ValType({}), ;
           ValType(JsonObject()), ValType(d), ValType(Nil), ValType(oErr))
Return
