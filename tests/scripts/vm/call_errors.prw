// A method on a text is a call error that no TRY catches.
// expect: before
// expect runtime error: cannot call method Len on non-object (type *advplrt.StringValue)
User Function Main()
    Local c := "abc", oErr
    ConOut("before")
    Try
        c:Len()
    Catch oErr
        ConOut("not caught here")
    EndTry
Return
