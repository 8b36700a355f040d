// Creation: NEW, RAND and FROMARRAY replace the receiver's tensor; SHAPE,
// DTYPE, SIZE and TOARRAY read it.
Local o := Tensor():New({2, 3})
ConOut(o:Shape(), o:Size(), o:DType(), o:ToArray())        // expect: {2, 3} 6 float32 {0, 0, 0, 0, 0, 0}
ConOut(Tensor():New({2, 3}, "float64"):DType())             // expect: float64
ConOut(Tensor():New({2, 3}, "FLOAT64"):DType())             // expect: float32
ConOut(Tensor():New():Shape(), Tensor():New():Size())        // expect: {} 1
ConOut(Tensor():Shape(), Tensor():Size())                    // expect: {0} 0
ConOut(Tensor():New({2.9, 0}):Shape())                       // expect: {2, 0}
Local r := Tensor():Rand({3, 2}, 0)
ConOut(r:Shape(), r:ToArray())                               // expect: {3, 2} {0, 0, 0, 0, 0, 0}
Local f := Tensor():FromArray({1, 2.5, 3, 4}, {2, 2})
ConOut(f:ToArray(), f:DType())                               // expect: {1, 2.5, 3, 4} float32
ConOut(Tensor():FromArray({0.1}, {1}):ToArray())             // expect: {0.100000001490116}
ConOut(Tensor():FromArray({0.1}, {1}, "float64"):ToArray())  // expect: {0.1}
ConOut(Tensor():FromArray({1, {2}, "3"}, {3}):ToArray())     // expect: {1, 0, 3}
// NEW answers the object itself; holders of the old tensor keep it.
Local first := f:ToFloat32()
ConOut(f:New({1}) == f, first:Shape(), f:Shape())            // expect: .T. {2, 2} {1}

Local aCases := { ;
    {|| Tensor():New({2, -1}) }, ;
    {|| Tensor():Rand({-1, -1}) }, ;
    {|| Tensor():FromArray({1, 2, 3}, {2, 2}) }, ;
    {|| Tensor():FromArray({1, 2, 3}, {2, 2}, "float64") }, ;
    {|| Tensor():FromArray({}, {}) }, ;
    {|| Tensor():New({1048576, 1048576}) } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Tensor: forma com dimensão negativa: [2 -1]
// expect: Tensor: forma com dimensão negativa: [-1 -1]
// expect: Tensor: FromData: len(data)=3 != produto(shape=[2 2])=4
// expect: Tensor: FromData64: len(data)=3 != produto(shape=[2 2])=4
// expect: Tensor: FromData: len(data)=0 != produto(shape=[])=1
// expect: Tensor: forma [1048576 1048576] excede o limite de 268435456 elementos
