// CONIN prints its prompt without a line end and reads one line; at the end
// of input it gives Nil.
// stdin: hello world
// expect: Name? hello world
// expect: Nil
User Function Main()
    ConOut(ConIn("Name? "))
    ConOut(ConIn())
Return
