// .AND. and .OR. skip their right operand once the left one decides.
// expect: .F.
// expect: .T.
// expect: guarded
// expect: called
// expect: .T.
User Function Main()
    Local o := Nil
    ConOut(.F. .And. Boom())
    ConOut(.T. .Or. Boom())
    If o != Nil .And. o:Missing()
        ConOut("wrong")
    Else
        ConOut("guarded")
    EndIf
    ConOut(.T. .And. Called())
Return

Static Function Boom()
    ConOut("Boom must not run")
Return .T.

Static Function Called()
    ConOut("called")
Return .T.
