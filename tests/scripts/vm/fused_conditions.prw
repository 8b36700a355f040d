// Conditions joined with .Or. and .And.: each comparison form jumps when its
// test holds (.Or.) as well as when it fails, on numbers, texts, a
// property, an element of an inner array and a value on the stack.
// expect: [emnw][etpxmnw][txn][tp][pmn][etpm]
Class Item
    Data nQty
    Method New(n) Constructor
EndClass

Method New(n) Class Item
    ::nQty := n
Return Self

User Function Main()
    Local i, cOut := "", a := {{1, 2}, {3, 4}}, c, o, n
    For i := 1 To 6
        c := IIf(i % 2 == 0, "even", "odd")
        o := Item():New(i)
        n := i * 10
        cOut += "["
        If i < 3 .Or. i > 5
            cOut += "e"
        EndIf
        If c == "even" .Or. i == 3
            cOut += "t"
        EndIf
        If o:nQty > 4 .Or. c != "odd"
            cOut += "p"
        EndIf
        If a[2][1] == i .Or. a[1][2] == i
            cOut += "x"
        EndIf
        If Max(i, 2) == 2 .Or. n >= 50
            cOut += "m"
        EndIf
        If !(i == 4) .And. (i == 2 .Or. c == "odd")
            cOut += "n"
        EndIf
        Do While i < 3 .Or. c == "x"
            cOut += "w"
            Exit
        EndDo
        cOut += "]"
    Next
    ConOut(cOut)
Return
