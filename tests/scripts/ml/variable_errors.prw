// Every failure of a Variable method is catchable; the graph operations'
// messages follow the "Variable: " prefix, the constructor's stand alone.
Local t := Tensor():FromArray({1, 2, 3, 4, 5, 6}, {3, 2})
Local x := Variable():New(t)
Local logits := Variable():FromArray({1, 2, 3, 4, 5, 6}, {2, 3})
Local aCases := { ;
    {|| Variable():New(5) }, ;
    {|| Variable():New() }, ;
    {|| Variable():New(x) }, ;
    {|| x:FromArray({1, 2, 3}, {2, 2}) }, ;
    {|| x:Add(5) }, ;
    {|| x:Mul() }, ;
    {|| x:MatMul(t) }, ;
    {|| x:MSE(logits) }, ;
    {|| x:MatMul(x) }, ;
    {|| x:Sum():MatMul(x) }, ;
    {|| x:Reshape({4}) }, ;
    {|| x:IndexRows({0}) }, ;
    {|| x:IndexRows({4}) }, ;
    {|| logits:SoftmaxCE({4, 1}) }, ;
    {|| logits:SoftmaxCE({1}) }, ;
    {|| x:Sum():SoftmaxCE({1}) }, ;
    {|| x:Backward() }, ;
    {|| x:Foo() } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Variable:New requer um objeto Tensor
// expect: Variable:New requer um objeto Tensor
// expect: Variable:New: objeto não é Tensor
// expect: Variable: FromData: len(data)=3 != produto(shape=[2 2])=4
// expect: Variable: argumento não é um objeto Variable
// expect: Variable: argumento não é um objeto Variable
// expect: Variable: objeto sem estado interno de Variable
// expect: Variable: shapes incompatíveis para broadcast: [3 2] e [2 3]
// expect: Variable: MatMul: dims incompatíveis [3 2] x [3 2]
// expect: Variable: Variable.MatMul: requer 2D x 2D
// expect: Variable: Reshape: forma [4] incompatível com size 6
// expect: Variable: IndexRows: linha -1 fora de faixa (0..2)
// expect: Variable: IndexRows: linha 3 fora de faixa (0..2)
// expect: Variable: SoftmaxCE: alvo 3 fora de faixa (0..2)
// expect: Variable: SoftmaxCE: 1 alvos para 2 linhas
// expect: Variable: SoftmaxCE: logits devem ser 2D [N,C]
// expect: Variable: Backward: requer Variable escalar (size 1), tem shape [3 2]
// expect: Variable: método desconhecido FOO

// Failed constructors leave the object as it was.
ConOut(x:Value():ToArray())  // expect: {1, 2, 3, 4, 5, 6}
