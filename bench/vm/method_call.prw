// 10 million method calls on a counter object, each reading and writing a
// property.
Class Counter
    Data nCount
    Method New() Constructor
    Method Inc(n)
EndClass

Method New() Class Counter
    ::nCount := 0
Return Self

Method Inc(n) Class Counter
    ::nCount := ::nCount + n
Return Self

User Function Main()
    Local o := Counter():New(), i
    For i := 1 To 10000000
        o:Inc(1)
    Next
    ConOut(o:nCount)
Return
