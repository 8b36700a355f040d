// A name the class lacks is a catchable error; uncaught, it ends the run.
Local t := Tensor():New({2})
Local e
TRY
    t:Foo()
CATCH e
    ConOut(e:Description)   // expect: Tensor: método desconhecido FOO
ENDTRY
ConOut(t:ToString())        // expect: Object:Tensor
t:Bar(1)
ConOut("not reached")
// expect runtime error: Tensor: método desconhecido BAR
