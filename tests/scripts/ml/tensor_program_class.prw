// A program's own class named Tensor falls back to the built-in methods it
// does not define; without a tensor in its slot they fail cleanly.
Local t := Tensor():New()
Local e
ConOut(t:Label())        // expect: label mine
TRY
    ConOut(t:Shape())
CATCH e
    ConOut(e:Description) // expect: Tensor: objeto sem estado interno de tensor
ENDTRY
TRY
    t:Rand({2})
CATCH e
    ConOut(e:Description) // expect: Tensor: objeto sem estado interno de tensor
ENDTRY

CLASS Tensor
    DATA cName
    METHOD New() CONSTRUCTOR
    METHOD Label()
ENDCLASS

METHOD New() CLASS Tensor
    ::cName := "mine"
Return Self

METHOD Label() CLASS Tensor
Return "label " + ::cName
