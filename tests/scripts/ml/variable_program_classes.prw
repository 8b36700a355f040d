// A program's own classes named like the built-in ones fall back to the
// built-in methods they do not define; without the built-in state in
// their slot those fail cleanly.
Local aObjects := {Variable():New(), SGD():New(), Adam():New(), Linear():New(), Embedding():New()}
Local aCalls := {{|o| o:Value()}, {|o| o:Step()}, {|o| o:ZeroGrad()}, {|o| o:Params()}, {|o| o:Forward({1})}}
Local i, e
ConOut(aObjects[1]:Label())  // expect: own Variable
For i := 1 To Len(aObjects)
    TRY
        Eval(aCalls[i], aObjects[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: Variable: objeto sem estado interno de Variable
// expect: SGD: objeto sem estado interno de SGD
// expect: Adam: objeto sem estado interno de Adam
// expect: Linear: objeto sem estado interno de Linear
// expect: Embedding: objeto sem estado interno de Embedding
TRY
    aObjects[1]:Add(Variable():New())
CATCH e
    ConOut(e:Description)    // expect: Variable: objeto sem estado interno de Variable
ENDTRY
TRY
    aObjects[1]:FromArray({1}, {1})
CATCH e
    ConOut(e:Description)    // expect: Variable: objeto sem estado interno de Variable
ENDTRY

CLASS Variable
    METHOD New() CONSTRUCTOR
    METHOD Label()
ENDCLASS

METHOD New() CLASS Variable
Return Self

METHOD Label() CLASS Variable
Return "own Variable"

CLASS SGD
    METHOD New() CONSTRUCTOR
ENDCLASS

METHOD New() CLASS SGD
Return Self

CLASS Adam
    METHOD New() CONSTRUCTOR
ENDCLASS

METHOD New() CLASS Adam
Return Self

CLASS Linear
    METHOD New() CONSTRUCTOR
ENDCLASS

METHOD New() CLASS Linear
Return Self

CLASS Embedding
    METHOD New() CONSTRUCTOR
ENDCLASS

METHOD New() CLASS Embedding
Return Self
