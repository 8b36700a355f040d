// Program functions are found without regard to letter case when no exact
// name matches; an exact name still wins.
// expect: hello from Greet
// expect: hello from Greet
// expect: exact lower
// expect: exact upper
User Function Main()
    Greet()
    GREET()
    pick()
    PICK()
Return

Static Function Greet()
    ConOut("hello from Greet")
Return

Static Function pick()
    ConOut("exact lower")
Return

Static Function PICK()
    ConOut("exact upper")
Return
