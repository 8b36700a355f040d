// A job starts with none of its parent's global values or PRIVATE variables;
// the arrays and objects it is given are the parent's own.
// env: ZELVO_DB={tmp}/jobs.db
Class Box
    Data nValue
    Method New() Constructor
EndClass

Method New() Class Box
    ::nValue := 1
Return Self

User Function Main()
    Local aShared := {"a"}, oBox := Box():New()
    Private cPriv := "parent"
    PutGlbValue("k", "parent")

    StartJob("Peek", "env", .T., aShared, oBox)
    // expect: job sees [] U 1 1
    ConOut(aShared, oBox:nValue)                                    // expect: {changed, from job} 2
    ConOut(GetGlbValue("k"), cPriv)                                 // expect: parent parent
Return

Function Peek(aShared, oBox)
    ConOut("job sees", "[" + GetGlbValue("k") + "]", Type("cPriv"), Len(aShared), oBox:nValue)
    aShared[1] := "changed"
    AAdd(aShared, "from job")
    oBox:nValue := 2
    PutGlbValue("k", "job")
Return
