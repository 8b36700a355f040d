// A PUBLIC outlives the function that declares it; a PRIVATE declared over
// it later is undone on return and the PUBLIC value comes back.
// expect: Nil
// expect: public
// expect: shadowed
// expect: public
// expect: changed
User Function Main()
    ConOut(cShared)
    SetPublic()
    ConOut(cShared)
    Shadow()
    ConOut(cShared)
    Change()
    ConOut(cShared)
Return

Static Function SetPublic()
    Public cShared := "public"
Return

Static Function Shadow()
    Private cShared := "shadowed"
    ConOut(cShared)
Return

Static Function Change()
    cShared := "changed"
Return
