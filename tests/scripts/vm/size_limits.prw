// The string cap holds for + and += as for the string built-ins, and AADD on
// a full array raises the array's limit error: both are catchable, and what
// was there before stays as it was.
// expect: string size limit exceeded (268435456 bytes)
// expect: string size limit exceeded (268435456 bytes) 136314880
// expect: string size limit exceeded (268435456 bytes)
// expect: string size limit exceeded (268435456 bytes)
// expect: 268435456
// expect: array size limit exceeded (1000000 elements) 1000000
// expect: 1000000 .T.
User Function Main()
    Local s := Replicate("x", 130 * 1024 * 1024), t, oErr, a := {}, x
    Try
        t := s + s
    Catch oErr
        ConOut(oErr:Description)
    EndTry
    Try
        s += s
    Catch oErr
        ConOut(oErr:Description, Len(s))
    EndTry
    Try
        t := 1 + s + s                      // a number joins as its text
    Catch oErr
        ConOut(oErr:Description)
    EndTry
    Try
        t := s + Space(126 * 1024 * 1024 + 1)
    Catch oErr
        ConOut(oErr:Description)
    EndTry
    s := Left(s, 128 * 1024 * 1024)
    ConOut(Len(s + s))                      // exactly at the cap
    s := Nil
    ASize(a, 1000000)
    Try
        x := AAdd(a, 1)
        ConOut("appended", ValType(x))
    Catch oErr
        ConOut(oErr:Description, Len(a))
    EndTry
    ASize(a, 999999)
    ConOut(Len(a) + 1, AAdd(a, oErr) == oErr)    // an error object is appended as any value
Return
