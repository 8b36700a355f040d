// A JSON literal keeps its keys in source order; a key written twice holds
// the value written last; property access ignores letter case.
// expect: B A C
// expect: 3 2
User Function Main()
    Local o := {"b": 1, "a": 2, "c": 1, "B": 3}, aNames := {}, i
    For i := 1 To Len(o:GetNames())
        AAdd(aNames, o:GetNames()[i])
    Next
    ConOut(aNames[1], aNames[2], aNames[3])
    ConOut(o:b, o["A"])
Return
