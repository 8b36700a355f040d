// Fifty jobs write members of one JsonObject at once, each its own member
// and a common one, and read and delete members as they go. The object
// stays whole: every job's own member is there with its value, and the
// common member holds one job's number.
User Function Main()
    Local oJson := JsonObject():New(), aDone := Array(50), i, nMissing := 0

    AFill(aDone, .F.)
    For i := 1 To 50
        StartJob("Member", "env", .F., oJson, aDone, i)
    Next
    Do While AScan(aDone, .F.) > 0
        Sleep(1)
    EndDo

    For i := 1 To 50
        If oJson["job" + cValToChar(i)] != i
            nMissing++
        EndIf
    Next
    ConOut(nMissing)                                                 // expect: 0
    ConOut(oJson["last"] >= 1 .And. oJson["last"] <= 50)             // expect: .T.
    ConOut(Len(oJson:GetNames()) >= 51)                              // expect: .T.
    ConOut(Left(oJson:ToJson(), 1))                                  // expect: {
Return

Function Member(oJson, aDone, n)
    Local i
    For i := 1 To 200
        oJson["last"] := n
        oJson["tmp" + cValToChar(n)] := {i, "x"}
        oJson:DelName("tmp" + cValToChar(n))
        oJson:HasProperty("last")
    Next
    oJson["job" + cValToChar(n)] := n
    aDone[n] := .T.
Return n
