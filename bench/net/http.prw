// Sequential GETs of a small body from a loopback server, with FWHTTPGET or
// with HTTPGET (BENCH_LOOP); bench/net/run.py starts the server and sets the
// figures beside those of the same loop written straight on libcurl.
User Function Main()
    Local cUrl := GetEnv("BENCH_URL")
    Local nCount := Val(GetEnv("BENCH_COUNT"))
    Local lFw := GetEnv("BENCH_LOOP") == "fwhttpget"
    Local nStart, nI

    // One request first, as the floor's loop starts with its library loaded
    // and started: the first call here loads libcurl.
    FWHTTPGET(cUrl)
    HTTPGET(cUrl)
    nStart := TimeCounter()
    For nI := 1 To nCount
        If lFw
            If FWHTTPGET(cUrl) != 200 .Or. FWHTTPBODY() != "Hello, world!"
                ConOut("failed", FWHTTPERROR())
                Return
            EndIf
        ElseIf HTTPGET(cUrl) != "Hello, world!"
            ConOut("failed", HTTPGETSTATUS())
            Return
        EndIf
    Next
    ConOut(TimeCounter() - nStart)
Return
