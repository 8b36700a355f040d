// An order entry that validates its header and items through routines
// answering in @ parameters: locals, STATIC, PRIVATE and PUBLIC variables
// passed by reference take what the routine assigns (also when it hands
// them on with @, when it is a method or a block, and when it replaces an
// array), while arguments without @ keep their values.
User Function Pedido()
    Local aItens := {{"P001", 2, 10.5}, {"P002", 0, 3}, {"P003", 1, 99.9}}
    Local cMsg := "", nTotal := 0, aErros := {}
    Local oCalc := Calculo():New()
    Local bDesconto := {|nValor| nValor := nValor * 0.9}
    Local cIntacto := "original", nIntacto := 1
    Local i
    Static nPedidos := 0
    Private cCliente := " c001 "
    Public cFilial := "01"

    If !ValidaItens(aItens, @cMsg, @nTotal, @aErros)
        ConOut("Pedido recusado: " + cMsg)
    EndIf
    ConOut(Str(nTotal, 8, 2), Len(aErros), aErros[1])

    // A method and blocks, through Eval and a block capturing the variable.
    oCalc:Arredonda(@nTotal)
    ConOut(nTotal)
    Eval(bDesconto, @nTotal)
    ConOut(nTotal)
    Eval({|| oCalc:Arredonda(@nTotal)})
    ConOut(nTotal)

    // PRIVATE, PUBLIC and STATIC variables; a routine that declares its own
    // PRIVATE of the same name still writes the caller's through @.
    Normaliza(@cCliente, @cFilial, @nPedidos)
    ConOut("[" + cCliente + "]", cFilial, nPedidos)
    Normaliza(@M->cCliente, @cFilial, @nPedidos)
    ConOut("[" + cCliente + "]", cFilial, nPedidos)

    // Without @ nothing changes, and the parameter is the routine's own.
    ValidaItens({}, cIntacto, nIntacto, aErros)
    ConOut(cIntacto, nIntacto, Len(aErros))

    // The same routine called from a loop keeps writing the one variable.
    For i := 1 To 3
        Conta(@nIntacto)
    Next
    ConOut(nIntacto)

    // A built-in reached by a computed name, and a routine called through a
    // macro's call form.
    cRotina := "Eval"
    nValor := 20
    &cRotina.(bDesconto, @nValor)
    cRotina := "Conta"
    &cRotina.(@nValor)
    ConOut(nValor)
Return

// The total of the items with a quantity; the message and the list of
// errors for those without. Replaces the error list with a new array.
Static Function ValidaItens(aItens, cMsg, nTotal, aErros)
    Local i, lOk := .T.
    aErros := {}
    nTotal := 0
    For i := 1 To Len(aItens)
        If aItens[i][2] <= 0
            aAdd(aErros, aItens[i][1])
            lOk := .F.
        Else
            nTotal += aItens[i][2] * aItens[i][3]
        EndIf
    Next
    If !lOk
        Mensagem(@cMsg, Len(aErros))
    EndIf
Return lOk

Static Function Mensagem(cTexto, nQtd)
    cTexto := AllTrim(Str(nQtd)) + " item(ns) sem quantidade"
Return Nil

Static Function Normaliza(cCli, cFil, nConta)
    Private cCliente := "shadow"
    cCli := Upper(AllTrim(cCli))
    cFil := cFil + "/" + cCliente
    nConta++
Return Nil

Static Function Conta(n)
    n += 1
Return n

Class Calculo
    Method New() Constructor
    Method Arredonda(nValor)
EndClass

Method New() Class Calculo
Return Self

Method Arredonda(nValor) Class Calculo
    nValor := Round(nValor, 0)
Return Nil

// expect: Pedido recusado: 1 item(ns) sem quantidade
// expect:   120.90 1 P002
// expect: 121
// expect: 108.9
// expect: 109
// expect: [C001] 01/shadow 1
// expect: [C001] 01/shadow/shadow 2
// expect: original 1 1
// expect: 4
// expect: 19
