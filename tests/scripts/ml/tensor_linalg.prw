// DET, INV, SOLVE and QR; EIGSYM, EIG and SVD answer arrays of tensors.
Local m := Tensor():FromArray({1, 2, 3, 4}, {2, 2})
ConOut(m:Det(), Tensor():FromArray({1e-13}, {1, 1}, "float64"):Det(), Tensor():New({0, 0}):Det()) // expect: -2 0 1
Local d := Tensor():FromArray({2, 0, 0, 4}, {2, 2})
ConOut(d:Inv():ToArray(), d:Inv():DType())                          // expect: {0.5, 0, 0, 0.25} float64
ConOut(d:Solve(Tensor():FromArray({2, 4}, {2})):ToArray())          // expect: {1, 1}
ConOut(d:Solve(Tensor():FromArray({2, 4}, {2, 1})):Shape())         // expect: {2, 1}
Local qr := Tensor():FromArray({3, 4}, {2, 1}):QR()
ConOut(Len(qr), qr[1]:ToArray(), qr[2]:ToArray())                   // expect: 2 {-0.6, -0.8, -0.8, 0.6} {-5, 0}
Local es := Tensor():FromArray({1, 0, 0, 0, 3, 0, 0, 0, 2}, {3, 3}):EigSym()
ConOut(es[1]:ToArray(), es[2]:ToArray())                            // expect: {3, 2, 1} {0, 0, 1, 1, 0, 0, 0, 1, 0}
Local eg := Tensor():FromArray({0, -1, 1, 0}, {2, 2}):Eig()
ConOut(eg[1]:ToArray(), eg[2]:ToArray())                            // expect: {0, 0} {-1, 1}
Local sv := Tensor():FromArray({3, 0, 0, 4}, {2, 2}):SVD()
ConOut(Len(sv), sv[1]:ToArray(), sv[2]:ToArray(), sv[3]:ToArray())  // expect: 3 {0, 1, 1, 0} {4, 3} {0, 1, 1, 0}
ConOut(Tensor():New({2, 3}):SVD()[3]:Shape())                      // expect: {3, 2}

Local aCases := { ;
    {|| Tensor():New({2, 3}):Det() }, ;
    {|| Tensor():FromArray({1e-13}, {1, 1}):Inv() }, ;
    {|| d:Solve(Tensor():New({3})) }, ;
    {|| d:Solve(Tensor():New({3, 1})) }, ;
    {|| Tensor():New({2, 2}):Solve(Tensor():New({3})) }, ;
    {|| d:Solve() }, ;
    {|| Tensor():New({2, 3}):QR() }, ;
    {|| Tensor():FromArray({1, 2, 2.1, 1}, {2, 2}):EigSym() }, ;
    {|| Tensor():New({3}):SVD() }, ;
    {|| Tensor():New({2, 3}):Eig() } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Tensor: esperada matriz quadrada [n,n], veio [2 3]
// expect: Tensor: matriz singular (pivô ~0 na coluna 0)
// expect: Tensor: Solve: b [3] incompatível com A [2,2]
// expect: Tensor: Solve: b deve ser [n] ou [n,k], veio [3 1]
// expect: Tensor: matriz singular (pivô ~0 na coluna 0)
// expect: Tensor: argumento não é um objeto Tensor
// expect: Tensor: QR: requer m>=n, veio [2,3]
// expect: Tensor: EigSym: matriz não é simétrica em (0,1)
// expect: Tensor: SVD: requer 2D, veio [3]
// expect: Tensor: esperada matriz quadrada [n,n], veio [2 3]
