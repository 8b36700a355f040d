// Arithmetic with broadcasting, the scalar operations, the unary
// functions, SOFTMAX and INDEXROWS.
Local a := Tensor():FromArray({1, 2, 3, 4, 5, 6}, {2, 3})
ConOut(a:Add(Tensor():FromArray({10, 20, 30}, {3})):ToArray())      // expect: {11, 22, 33, 14, 25, 36}
ConOut(a:Sub(Tensor():FromArray({1, 2}, {2, 1})):ToArray())         // expect: {0, 1, 2, 2, 3, 4}
ConOut(a:Mul(Tensor():FromArray({2}, {1})):ToArray())               // expect: {2, 4, 6, 8, 10, 12}
ConOut(a:Div(Tensor():FromArray({2, 2, 2, 2, 2, 2}, {2, 3})):ToArray()) // expect: {0.5, 1, 1.5, 2, 2.5, 3}
ConOut(a:Add(Tensor():FromArray({1}, {1}, "float64")):DType())      // expect: float64
ConOut(a:AddScalar(5):ToArray())                                     // expect: {6, 7, 8, 9, 10, 11}
ConOut(a:MulScalar(-1):ToArray())                                    // expect: {-1, -2, -3, -4, -5, -6}
Local x := Tensor():FromArray({0, -1, 2}, {3})
ConOut(x:Exp():ToArray())     // expect: {1, 0.367879450321198, 7.38905620574951}
ConOut(x:Log():ToArray())     // expect: {-Inf, NaN, 0.6931471824646}
ConOut(x:Sqrt():ToArray())    // expect: {0, NaN, 1.41421353816986}
ConOut(x:Tanh():ToArray())    // expect: {0, -0.761594176292419, 0.964027583599091}
ConOut(x:Relu():ToArray())    // expect: {0, 0, 2}
ConOut(x:Sigmoid():ToArray()) // expect: {0.5, 0.268941432237625, 0.88079708814621}
ConOut(x:Gelu():ToArray())    // expect: {0, -0.158808007836342, 1.95459771156311}
ConOut(Tensor():FromArray({1000, 1000}, {2}):Softmax():ToArray())   // expect: {0.5, 0.5}
ConOut(Tensor():FromArray({0, 0, 0}, {3}):Softmax(1):ToArray())     // expect: {0.333333343267441, 0.333333343267441, 0.333333343267441}
ConOut(Tensor():FromArray({1, 1, 5, 5}, {2, 2}):Softmax():ToArray()) // expect: {0.5, 0.5, 0.5, 0.5}
Local rows := Tensor():FromArray({1, 2, 3, 4, 5, 6}, {3, 2}):IndexRows({3, 1, 3})
ConOut(rows:Shape(), rows:ToArray())                                 // expect: {3, 2} {5, 6, 1, 2, 5, 6}

Local aCases := { ;
    {|| Tensor():FromArray({1}, {1}):Add(Tensor():FromArray({1, 2, 3}, {3})) }, ;
    {|| a:Add(5) }, ;
    {|| a:Mul() }, ;
    {|| a:Div(JsonObject():New()) }, ;
    {|| a:Softmax(1) }, ;
    {|| Tensor():New({0}):Softmax() }, ;
    {|| a:IndexRows({0}) }, ;
    {|| a:IndexRows({3}) }, ;
    {|| x:IndexRows({1}) } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Tensor: shapes incompatíveis para broadcast: [1] e [3]
// expect: Tensor: argumento não é um objeto Tensor
// expect: Tensor: argumento não é um objeto Tensor
// expect: Tensor: objeto sem estado interno de tensor
// expect: Tensor: Softmax: combinação forma [2 3] / axis 0 não suportada
// expect: Tensor: tensor vazio
// expect: Tensor: IndexRows: linha -1 fora de faixa (0..1)
// expect: Tensor: IndexRows: linha 2 fora de faixa (0..1)
// expect: Tensor: IndexRows: requer 2D, tem [3]
