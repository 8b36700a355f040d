// SUM, MEAN, MAX and ARGMAX with a 1-based axis (a tensor) or without (a
// number); MATMUL, TRANSPOSE, RESHAPE, DOT and NORM.
Local a := Tensor():FromArray({1, 5, 3, 4, 2, 6}, {2, 3})
ConOut(a:Sum(), a:Mean(), a:Max(), a:Argmax())   // expect: 21 3.5 6 6
ConOut(a:Sum(1):Shape(), a:Sum(1):ToArray())     // expect: {3} {5, 7, 9}
ConOut(a:Sum(2):ToArray(), a:Mean(2):ToArray())  // expect: {9, 12} {3, 4}
ConOut(a:Max(1):ToArray(), a:Argmax(2):ToArray()) // expect: {4, 5, 6} {2, 3}
ConOut(a:Argmax(1):ToArray(), a:Argmax(1):DType()) // expect: {2, 1, 2} float32
ConOut(Tensor():FromArray({1, 5, 5}, {3}):Argmax()) // expect: 2
ConOut(Tensor():FromArray({0.1, 0.2}, {2}, "float64"):Sum()) // expect: 0.3
ConOut(Tensor():FromArray({0.1, 0.2}, {2}):Sum())            // expect: 0.300000011920929
Local e := Tensor():New({0, 3})
ConOut(e:Sum(1):ToArray(), e:Max(1):ToArray(), e:Mean(1):ToArray()) // expect: {0, 0, 0} {-Inf, -Inf, -Inf} {NaN, NaN, NaN}

Local b := Tensor():FromArray({1, 0, 0, 1, 1, 1}, {3, 2})
ConOut(a:MatMul(b):Shape(), a:MatMul(b):ToArray()) // expect: {2, 2} {4, 8, 10, 8}
ConOut(a:MatMul(Tensor():FromArray({1, 1, 1}, {3})):ToArray()) // expect: {9, 12}
ConOut(a:MatMul(b:ToFloat64()):DType())             // expect: float64
ConOut(a:Transpose():Shape(), a:Transpose():ToArray()) // expect: {3, 2} {1, 4, 5, 2, 3, 6}
ConOut(a:Reshape({3, 2}):Shape(), a:Reshape({6}):ToArray()) // expect: {3, 2} {1, 5, 3, 4, 2, 6}
ConOut(a:Dot(Tensor():FromArray({1, 1, 1, 1, 1, 1}, {6})), Tensor():FromArray({3, 4}, {2}):Norm()) // expect: 21 5

Local aCases := { ;
    {|| Tensor():New({0}):Sum() }, ;
    {|| Tensor():New({0}):Mean() }, ;
    {|| Tensor():New({0}):Max() }, ;
    {|| Tensor():New({0}):Argmax() }, ;
    {|| a:Sum(3) }, ;
    {|| a:Argmax(0) }, ;
    {|| Tensor():New({3}):Sum(1) }, ;
    {|| a:MatMul(a) }, ;
    {|| Tensor():New({3}):Transpose() }, ;
    {|| a:Reshape({4}) }, ;
    {|| a:Dot(Tensor():New({2})) }, ;
    {|| a:Dot("x") } }
Local i, oErr
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH oErr
        ConOut(oErr:Description)
    ENDTRY
Next
// expect: Tensor: tensor vazio
// expect: Tensor: tensor vazio
// expect: Tensor: tensor vazio
// expect: Tensor: tensor vazio
// expect: Tensor: axis inválido: 2
// expect: Tensor: axis inválido: -1
// expect: Tensor: redução por eixo requer 2D, tem [3]
// expect: Tensor: MatMul: dims incompatíveis [2 3] x [2 3]
// expect: Tensor: Transpose: requer 2D, tem [3]
// expect: Tensor: Reshape: forma [4] incompatível com size 6
// expect: Tensor: Dot: tamanhos diferentes 6 e 2
// expect: Tensor: argumento não é um objeto Tensor
