// DATA ... INIT value: new objects start with the value, for the class's own
// properties and inherited ones alike. The nearest declaration decides: a
// child's INIT replaces its parent's, a child's declaration without INIT
// brings back the typed default. The value is computed for each new object,
// before the constructor runs; an error raised there is caught like any
// other.
// expect: base 42 0 .T. 0 from child Nil
// expect: base 42 0 from base parent
// expect: 1 0 3 1
// expect: 2 seen: base
// expect: caught: no serial
User Function Main()
    Local o := Child():New(), p := Base():New(), q, oErr
    ConOut(o:cName, o:nAge, Len(o:aItems), o:lOk, o:nLevel, o:cOver, o:xRedecl)
    ConOut(p:cName, p:nAge, Len(p:aItems), p:cOver, p:xRedecl)
    AAdd(o:aItems, 1)
    q := Child():New()
    ConOut(Len(o:aItems), Len(q:aItems), q:nSerial, o:nSerial)
    ConOut(p:nSerial, p:cSeen)
    lFail := .T.
    Try
        Child()
    Catch oErr
        ConOut("caught: " + oErr:Description)
    EndTry
Return

Class Base
    Data cName AS CHARACTER INIT "base"
    Data nAge INIT 42
    Data aItems INIT {}
    Data cOver INIT "from base"
    Data xRedecl INIT "parent"
    Data nSerial INIT NextSerial()
    Data cSeen
    Method New() Constructor
EndClass

Method New() Class Base
    ::cSeen := "seen: " + ::cName
Return Self

Class Child From Base
    Data lOk INIT .T.
    Data nLevel AS NUMERIC
    Data cOver INIT "from child"
    Data xRedecl
EndClass

Static Function NextSerial()
    Static n := 0
    If Type("lFail") == "L" .And. lFail
        UserException("no serial")
    EndIf
    n++
Return n
