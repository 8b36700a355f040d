// A parent chain that comes back on itself ends the walk quietly.
// expect: .T. .F.
// expect: {{nA, Nil, 1, Ping}, {nB, Nil, 1, Pong}}
Class Ping From Pong
    Data nA
EndClass

Class Pong From Ping
    Data nB
EndClass

User Function Main()
    Local o := Ping()
    ConOut(AttIsMemberOf(o, "nB", .T.), AttIsMemberOf(o, "nC", .T.))
    ConOut(ClassDataArr(o, .T.))
Return
