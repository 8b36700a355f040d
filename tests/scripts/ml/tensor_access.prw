// GET and SET take one 1-based index per dimension; their errors name the
// 0-based indexes. TOFLOAT32 and TOFLOAT64 share a tensor of the same type.
Local t := Tensor():FromArray({1, 2, 3, 4, 5, 6}, {2, 3})
ConOut(t:Get({1, 1}), t:Get({2, 3}))        // expect: 1 6
ConOut(t:Set({1, 2}, 5) == t, t:Get({1, 2})) // expect: .T. 5
t:Set({2, 1}, 0.1)
ConOut(t:Get({2, 1}))                        // expect: 0.100000001490116
Local w := Tensor():FromArray({0.1, 0.2}, {2}, "float64")
ConOut(w:Get({1}))                           // expect: 0.100000001490116
// A float64 tensor stores the full value; only GET rounds it.
w:Set({2}, 0.3)
ConOut(w:ToArray())                          // expect: {0.1, 0.3}

Local same := t:ToFloat32()
same:Set({1, 1}, 42)
ConOut(t:Get({1, 1}), same:DType())          // expect: 42 float32
Local wide := t:ToFloat64()
wide:Set({1, 1}, 7)
ConOut(t:Get({1, 1}), wide:Get({1, 1}), wide:DType()) // expect: 42 7 float64
ConOut(w:ToFloat64():ToArray(), w:ToFloat32():ToArray()) // expect: {0.1, 0.3} {0.100000001490116, 0.300000011920929}

Local aCases := { ;
    {|| t:Get({0, 1}) }, ;
    {|| t:Get({3, 1}) }, ;
    {|| t:Get({1}) }, ;
    {|| t:Get() }, ;
    {|| t:Set({1, 4}, 1) } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Tensor: Offset: índice -1 fora de faixa na dim 0 (0..1)
// expect: Tensor: Offset: índice 2 fora de faixa na dim 0 (0..1)
// expect: Tensor: Offset: idx com 1 dims, tensor tem 2
// expect: Tensor: Offset: idx com 0 dims, tensor tem 2
// expect: Tensor: Offset: índice 3 fora de faixa na dim 1 (0..2)
ConOut(t:ToArray())                          // expect: {42, 5, 3, 0.100000001490116, 5, 6}
