// EMPTY for every kind of value and the two constant validation functions,
// one case per line.
User Function Main()
    Local dZero As Date
    Local oJson := JsonObject():New()
    ConOut(Empty(), Empty(Nil))                                        // expect: .T. .T.
    ConOut(Empty(""), Empty("   "), Empty(" " + Chr(9)), Empty(Chr(13) + Chr(10)), Empty("0"), Empty(Chr(160)))  // expect: .T. .T. .T. .T. .F. .F.
    ConOut(Empty(0), Empty(-0), Empty(0.0001), Empty(-1), Empty(Val("nan")), Empty(0 * -1))  // expect: .T. .T. .F. .F. .F. .T.
    ConOut(Empty({}), Empty({Nil}), Empty({{}}))                       // expect: .T. .F. .F.
    ConOut(Empty(.F.), Empty(.T.))                                     // expect: .T. .F.
    ConOut(Empty(dZero), Empty(Date()), Empty(CToD("01/01/2000")))     // expect: .T. .F. .F.
    ConOut(Empty(oJson), Empty({|| Nil}), Empty(0, "x"), Empty("", 1)) // expect: .F. .F. .T. .T.
    ConOut(AllwaysTrue(.F.), AllwaysTrue(), AllwaysFalse(), AllwaysFalse(.T., 1, "x"))  // expect: .T. .T. .F. .F.
Return
