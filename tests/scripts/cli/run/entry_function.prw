// Without top-level statements the first USER FUNCTION is started.
// expect: started
Static Function Helper()
Return "started"

User Function First()
    ConOut(Helper())
Return

User Function Second()
    ConOut("not started")
Return
