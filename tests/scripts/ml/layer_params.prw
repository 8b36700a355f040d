// Linear and Embedding own Variable parameters: FORWARD builds on them,
// PARAMS hands out the layer's own records, so an optimiser's STEP on them
// changes what later FORWARDs compute.
Local lin := Linear():New(2.9, 3)
Local p := lin:Params()
ConOut(Len(p), p[1]:Value():Shape(), p[2]:Value():ToArray()) // expect: 2 {2, 3} {0, 0, 0}
Local x := Variable():FromArray({1, 2, 3, 4}, {2, 2})
Local y := lin:Forward(x)
ConOut(y:Value():Shape())                    // expect: {2, 3}
y:Sum():Backward()
ConOut(p[2]:Grad():ToArray())                // expect: {2, 2, 2}
ConOut(p[1]:Grad():ToArray())                // expect: {4, 4, 4, 6, 6, 6}
Local before := lin:Forward(x):Value():Get({1, 1})
SGD():New(p, 1):Step()
ConOut(Round(before - lin:Forward(x):Value():Get({1, 1}), 4)) // expect: 18
// Weights drawn in [-scale, scale).
Local w := Linear():New(4, 50, 0.01):Params()[1]:Value()
ConOut(w:Max() < 0.01, w:Max() * -1 <= 0.01) // expect: .T. .T.

Local emb := Embedding():New(5, 2)
Local table := emb:Params()[1]:Value()
Local rows := emb:Forward({2, 2, 5})
ConOut(rows:Value():Shape())                 // expect: {3, 2}
ConOut(rows:Value():Get({2, 1}) == table:Get({2, 1}), rows:Value():Get({3, 2}) == table:Get({5, 2})) // expect: .T. .T.
rows:Sum():Backward()
ConOut(emb:Params()[1]:Grad():ToArray())    // expect: {0, 0, 2, 2, 0, 0, 0, 0, 1, 1}

Local aCases := { ;
    {|| Linear():New(0, 3) }, ;
    {|| Linear():New(3) }, ;
    {|| Embedding():New(5, -1) }, ;
    {|| lin:Forward(5) }, ;
    {|| lin:Forward(emb) }, ;
    {|| lin:Forward(Variable():FromArray({1, 2, 3}, {1, 3})) }, ;
    {|| lin:Forward(Variable():FromArray({1, 2}, {2})) }, ;
    {|| emb:Forward({6}) }, ;
    {|| emb:Forward({0}) }, ;
    {|| Linear():Forward(x) }, ;
    {|| Embedding():Params() }, ;
    {|| lin:Backward() }, ;
    {|| emb:Step() } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Linear:New: dimensões devem ser > 0
// expect: Linear:New: dimensões devem ser > 0
// expect: Embedding:New: dimensões devem ser > 0
// expect: Variable: argumento não é um objeto Variable
// expect: Variable: objeto sem estado interno de Variable
// expect: Variable: MatMul: dims incompatíveis [1 3] x [2 3]
// expect: Variable: Variable.MatMul: requer 2D x 2D
// expect: Variable: IndexRows: linha 5 fora de faixa (0..4)
// expect: Variable: IndexRows: linha -1 fora de faixa (0..4)
// expect: Linear: camada sem parâmetros: chame New antes
// expect: Embedding: camada sem parâmetros: chame New antes
// expect: Linear: método desconhecido BACKWARD
// expect: Embedding: método desconhecido STEP

// A failed NEW keeps the layer; a second NEW makes new parameters.
TRY
    lin:New(0, 0)
CATCH e
ENDTRY
ConOut(lin:Params()[1]:Value():Shape())      // expect: {2, 3}
lin:New(4, 1)
ConOut(lin:Params()[1]:Value():Shape(), p[1]:Value():Shape()) // expect: {4, 1} {2, 3}
