// Choice, tests, raised errors, function look-up and the fixed answers of the
// parameter and environment built-ins.
// env: MORLAC_TEST_SET=value here
// env: MORLAC_TEST_EMPTY=
User Function Main()
    Local oErr, xRet, bIf := &("{|a, b, c| IIf(a, b, c)}")

    // A call with three arguments is an inline choice; the others reach the built-in.
    ConOut(IIf(.T., 1), IIf(), If(.F., 1))                              // expect: Nil Nil Nil
    ConOut(IIf(.F., 1, 2, 3), IIf(.T., 1, 2, 3), If(.T., "a", "b", "c"))  // expect: 2 1 a
    ConOut(Eval(bIf, 0, "t", "f"), Eval(bIf, "x", "t", "f"))            // expect: f t
    ConOut(IsNil(), IsNil(Nil), IsNil(""), IsNil(0), IsNil(.F.))        // expect: .T. .T. .F. .F. .F.

    Try
        xRet := Throw("Falha")
    Catch oErr
        ConOut(oErr:Description, oErr:Severity, ValType(xRet))         // expect: Falha ERROR U
    EndTry
    Try
        UserException()
    Catch oErr
        ConOut(oErr:Description, oErr:GenCode)                          // expect: Nil 0
    EndTry
    Try
        oErr:Description := "again"
        UserException(oErr)
    Catch oErr
        ConOut(oErr:Description, oErr:Severity)                         // expect: again ERROR
    EndTry
    Try
        UserException(123)
    Catch oErr
        ConOut(oErr:Description)                                        // expect: 123
    EndTry

    ConOut(FindFunction("conout"), FindFunction(""), FindFunction())    // expect: .T. .F. .F.
    ConOut(FindFunction("total"), FindFunction("U_TOTAL"), FindFunction("u_main"))  // expect: .T. .T. .T.
    ConOut(FindFunction("u_sum"), FindFunction("SUM"), FindFunction("U_Nothing"), FindFunction(" Total"))  // expect: .T. .F. .F. .F.

    ConOut("[" + ProcName() + "]", ProcName(1) == "", ProcLine(), ProcLine(2))  // expect: [] .T. 0 0
    ConOut(GetMV("MV_PAR", .F., 10), GetMV("MV_PAR"), GetNewPar("MV_X", "def"))  // expect: 10 Nil def
    ConOut(ValType(GetNewPar("MV_X", {1})), GetNewPar())                // expect: A Nil
    ConOut(CurDir(), CurDir("x"), GetSrvName())                         // expect: ./ ./ localhost

    ConOut(GetEnv("MORLAC_TEST_SET", "d"), "[" + GetEnv("MORLAC_TEST_EMPTY", "d") + "]")  // expect: value here []
    ConOut(GetEnv("MORLAC_TEST_UNSET", "d"), GetEnv("MORLAC_TEST_UNSET"), GetEnv("MORLAC_TEST_UNSET", 5))  // expect: d Nil 5

    ConOut(FWHash())                 // expect: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
    ConOut(FWHash("abc", "x"))       // expect: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    ConOut(FWHash("abc") == FWHash("abc", "x"), Len(FWHash(Replicate("a", 1000))))  // expect: .T. 64
    ConOut(FWHash(Nil) == FWHash("Nil"), FWHash(12) == FWHash("12"))    // expect: .T. .T.

    ConOut(File("progcontrol.prw"), File("./progcontrol.prw"), File("."))  // expect: .T. .T. .F.
    ConOut(File("no-such-file.txt"), File(""), File())                  // expect: .F. .F. .F.

    ConOut(Sleep(0), Sleep(-5), Sleep(), Sleep(1))                      // expect: Nil Nil Nil Nil
Return

Function Total()
Return 0

Function U_Sum()
Return 0
