// args: bytecode {file}
// A variable and an element tested against Nil, and a value tested against
// an element on its right, each marked where its fused instruction starts.
Local aNode := {5, Nil, Nil}, nKey := 3
If aNode == Nil
    nKey := 0
EndIf
If aNode[2] != Nil
    nKey := 1
EndIf
If nKey < aNode[1]
    nKey := 2
EndIf
