// A customer hierarchy as application code writes it: constructors chain
// through _Super:New and answer ::Self; a middle class's method calls
// _Super and must reach its own parent even for an object of a class below
// it; overrides spelled in another letter case still override; blocks
// written in methods see the object.
// expect: Ana | Bia limite 500 | Caio limite 900 desconto 10%
// expect: O Cliente ClienteVip
// expect: Caio limite 900 desconto 10%
// expect: vip fechado / conta fechada
// expect: conta fechada
// expect: pedidos 3 total 1080
// expect: .T.
// expect: aviso: sem limite
Class Pessoa
    Data cNome
    Method New(cNome) Constructor
    Method Descricao()
    Method Fechar()
EndClass

Method New(cNome) Class Pessoa
    ::cNome := cNome
Return ::Self

Method Descricao() Class Pessoa
Return ::cNome

Method Fechar() Class Pessoa
Return "conta fechada"

Class Cliente From Pessoa
    Data nLimite
    Data aPedidos
    Method New(cNome, nLimite) Constructor
    Method Descricao()
    Method Registra(nValor)
    Method Liquido(nValor)
    Method Total()
EndClass

Method New(cNome, nLimite) Class Cliente
    _Super:New(cNome)
    ::nLimite := nLimite
    ::aPedidos := {}
Return Self

Method Descricao() Class Cliente
Return _Super:Descricao() + " limite " + cValToChar(::nLimite)

Method Registra(nValor) Class Cliente
    If nValor > ::nLimite
        ConOut("aviso: sem limite")
        Return .F.
    EndIf
    AAdd(::aPedidos, nValor)
Return .T.

Method Liquido(nValor) Class Cliente
Return nValor

// The block calls the object's methods through ::.
Method Total() Class Cliente
    Local nTotal := 0
    AEval(::aPedidos, {|n| nTotal += ::Liquido(n)})
Return "pedidos " + cValToChar(Len(::aPedidos)) + " total " + cValToChar(nTotal)

Class ClienteVip From Cliente
    Data nDesconto
    Method New(cNome, nLimite, nDesconto) Constructor
    Method DESCRICAO()
    Method fechar()
    Method liquido(nValor)
EndClass

Method New(cNome, nLimite, nDesconto) Class ClienteVip
    _Super:New(cNome, nLimite)
    ::nDesconto := nDesconto
Return ::Self

Method DESCRICAO() Class ClienteVip
Return _SUPER:descricao() + " desconto " + cValToChar(::nDesconto) + "%"

Method fechar() Class ClienteVip
Return "vip fechado / " + _Super:Fechar()

Method liquido(nValor) Class ClienteVip
Return nValor * (100 - ::nDesconto) / 100

User Function Main()
    Local oAna := Pessoa():New("Ana")
    Local oBia := Cliente():New("Bia", 500)
    Local oCaio := ClienteVip():New("Caio", 900, 10)
    Local aLista := {oAna, oBia, oCaio}, nI, cLinha := ""
    For nI := 1 To Len(aLista)
        cLinha += IIf(nI > 1, " | ", "") + aLista[nI]:Descricao()
    Next
    ConOut(cLinha)
    ConOut(ValType(oCaio), GetClassName(oBia), GetClassName(oCaio))
    ConOut(oCaio:descricao())
    ConOut(oCaio:Fechar())
    ConOut(oBia:FECHAR())
    AEval({300, 400, 500}, {|n| oCaio:Registra(n)})
    ConOut(oCaio:Total())
    ConOut(oCaio:Registra(100))
    oBia:Registra(501)
Return
