// _Super: calls made from one site for receivers of several classes, with
// more and fewer arguments than the parent's method declares, from a block
// written in a method, and down a chain of three classes.
Class Doc
    Data nBase
    Method New(n) Constructor
    Method Total(nExtra, nMore)
    Method Name()
EndClass
Method New(n) Class Doc
    ::nBase := n
Return Self
Method Total(nExtra, nMore) Class Doc
Return ::nBase + IIf(nExtra == Nil, 0, nExtra) + IIf(nMore == Nil, 0, nMore)
Method Name() Class Doc
Return "doc"

Class Fatura From Doc
    Method Total(nExtra)
    Method Name()
    Method Later()
EndClass
Method Total(nExtra) Class Fatura
Return _Super:Total(nExtra) * 2
Method Name() Class Fatura
Return "fatura<" + _Super:Name() + ">"
Method Later() Class Fatura
    Local bLater := {|n| _Super:Total(n, n)}
Return Eval(bLater, 1)

Class Remessa From Fatura
    Method Name()
EndClass
Method Name() Class Remessa
Return "remessa<" + _Super:Name() + ">"

Class Credito From Fatura
EndClass

User Function Main()
    Local aDocs := {Fatura():New(1), Remessa():New(10), Credito():New(100)}, i, nSum := 0, cNames := ""
    For i := 1 To 3000
        nSum += aDocs[i % 3 + 1]:Total(i % 2)
    Next
    For i := 1 To Len(aDocs)
        cNames += IIf(i > 1, " ", "") + aDocs[i]:Name()
    Next
    ConOut(nSum)
    ConOut(cNames)
    ConOut(aDocs[2]:Later(), aDocs[1]:Total(), Doc():New(5):Total(1, 2, 3))
Return
// expect: 225000
// expect: fatura<doc> remessa<fatura<doc>> fatura<doc>
// expect: 12 2 8
