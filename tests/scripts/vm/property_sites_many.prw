// One property site meeting more layouts than it remembers at once: ten
// kinds of document, each with its own properties before the inherited
// ones (so nTotal lies at another place in each), read and written in
// turns from one loop and from the parent's method; one document is given
// a property its class does not declare, which moves nothing.
Class Doc
    Data nTotal
    Data nCount
    Method Add(n)
EndClass
Method Add(n) Class Doc
    ::nTotal := ::nTotal + n
    ::nCount := ::nCount + 1
Return ::nTotal

Class Doc0 From Doc
EndClass
Class Doc1 From Doc
    Data cOwn0
EndClass
Class Doc2 From Doc
    Data cOwn0
    Data cOwn1
EndClass
Class Doc3 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
EndClass
Class Doc4 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
EndClass
Class Doc5 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
    Data cOwn4
EndClass
Class Doc6 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
    Data cOwn4
    Data cOwn5
EndClass
Class Doc7 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
    Data cOwn4
    Data cOwn5
    Data cOwn6
EndClass
Class Doc8 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
    Data cOwn4
    Data cOwn5
    Data cOwn6
    Data cOwn7
EndClass
Class Doc9 From Doc
    Data cOwn0
    Data cOwn1
    Data cOwn2
    Data cOwn3
    Data cOwn4
    Data cOwn5
    Data cOwn6
    Data cOwn7
    Data cOwn8
EndClass

User Function Main()
    Local aDocs := {}, i, o, nSum := 0, cKinds := ""
    AAdd(aDocs, Doc0())
    AAdd(aDocs, Doc1())
    AAdd(aDocs, Doc2())
    AAdd(aDocs, Doc3())
    AAdd(aDocs, Doc4())
    AAdd(aDocs, Doc5())
    AAdd(aDocs, Doc6())
    AAdd(aDocs, Doc7())
    AAdd(aDocs, Doc8())
    AAdd(aDocs, Doc9())
    For i := 1 To Len(aDocs)
        aDocs[i]:nTotal := i * 100
        aDocs[i]:nCount := 0
    Next
    aDocs[4]:cExtra := "x"
    For i := 1 To 2000
        o := aDocs[i % 10 + 1]
        o:nTotal := o:nTotal + 1
        nSum += o:Add(i % 3)
    Next
    For i := 1 To Len(aDocs)
        cKinds += IIf(i > 1, " ", "") + Str(aDocs[i]:nTotal, 4) + "/" + Str(aDocs[i]:nCount, 3)
    Next
    ConOut(nSum)
    ConOut(cKinds)
    ConOut(aDocs[4]:cExtra, aDocs[4]:nTotal, aDocs[5]:nCount)
Return
// expect: 1502067
// expect:  501/200  601/200  700/200  799/200  901/200 1000/200 1099/200 1201/200 1300/200 1399/200
// expect: x 799 200
