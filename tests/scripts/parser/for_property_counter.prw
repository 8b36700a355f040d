// A property counts a FOR loop: ::n, Self:n and obj:n are read and written
// through the object; LOOP and EXIT work as with a variable.
Class Counter
    Data n
    Data cLog
    Method New() Constructor
    Method Run()
EndClass

Method New() Class Counter
    ::n := 0
    ::cLog := ""
Return Self

Method Run() Class Counter
    For ::n := 1 To 5 Step 2
        ::cLog += Str(::n, 1)
    Next
    For Self:n := 1 To 9
        If Self:n == 2
            Loop
        EndIf
        If Self:n > 3
            Exit
        EndIf
        ::cLog += Str(::n, 1)
    Next
Return Self

User Function Main()
    Local oCnt := Counter():New(), nI
    oCnt:Run()
    ConOut(oCnt:cLog, oCnt:n)          // expect: 13513 4
    For oCnt:n := 3 To 1 Step -1
        nI := oCnt:n
    Next
    ConOut(nI, oCnt:n)                 // expect: 1 0
Return
