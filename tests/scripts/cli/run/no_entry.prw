// Without top-level statements and without a USER FUNCTION nothing runs.
Static Function NotStarted()
    ConOut("never")
Return
