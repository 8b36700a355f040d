// An object holds at most 10,000 members: the assignment of one name more
// raises the error FROMJSON's refusal of such a document names, whether it
// is written o[cName], o:Name or ::Name in a method; the object keeps what
// it held, and a name it holds can still be assigned.
Class Ledger
    Data nTotal
    Method New() Constructor
    Method Note()
EndClass

Method New() Class Ledger
    ::nTotal := 0
Return Self

Method Note() Class Ledger
    ::nExtra := 1
Return Self

User Function Main()
    Local oJson := JsonObject():New(), oLedger := Ledger():New(), oErr, n
    Try
        For n := 1 To 20000
            oJson["m" + cValToChar(n)] := n
        Next
    Catch oErr
        ConOut(oErr:Description, n, Len(oJson:GetNames()))          // expect: too many members 10001 10000
    EndTry
    Begin Sequence
        oJson:Outro := 1
    Recover Using oErr
        ConOut(oErr:Description, oJson:HasProperty("Outro"))        // expect: too many members .F.
    End Sequence
    oJson["m5"] := "cinco"
    ConOut(oJson["m5"], Len(oJson:GetNames()))                      // expect: cinco 10000

    For n := 2 To 10000
        oLedger["p" + cValToChar(n)] := n
    Next
    Try
        oLedger:Note()
    Catch oErr
        ConOut(oErr:Description, oLedger:nTotal)                    // expect: too many members 0
    EndTry
Return
