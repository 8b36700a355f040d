// A menu that runs its routines by name through macros: texts built at run
// time call the program's User Functions (as U_name) and plain Functions, in
// any letter case, make objects of its classes, and blocks made from text
// call them later; a static function stays private to its file, so its
// name gives Nil as an unknown one does.
User Function Menu()
    Local aRotinas := {{"Dobro", "21"}, {"U_Total", "{1, 2, 3}"}, {"u_total", "{4}"}, ;
                       {"Fatura():New(2):Valor", "()"}, {"Interna", "(1)"}, {"NaoExiste", "(1)"}}
    Local i, cTexto, bRegra
    Private nTaxa := 10
    For i := 1 To Len(aRotinas)
        cTexto := aRotinas[i][1] + Iif(Left(aRotinas[i][2], 1) == "(", aRotinas[i][2], "(" + aRotinas[i][2] + ")")
        ConOut(cTexto, &(cTexto))
    Next
    bRegra := &("{|n| Dobro(n) + nTaxa}")
    ConOut(Eval(bRegra, 5))
    cRotina := "Dobro"
    ConOut(&cRotina.(4))
Return

User Function Total(aValores)
    Local nSoma := 0
    aEval(aValores, {|n| nSoma += n})
Return nSoma

Function Dobro(n)
Return n * 2

Static Function Interna(n)
Return n

Class Fatura
    Data nItens
    Method New(n) Constructor
    Method Valor()
EndClass

Method New(n) Class Fatura
    ::nItens := n
Return Self

Method Valor() Class Fatura
Return ::nItens * nTaxa

// expect: Dobro(21) 42
// expect: U_Total({1, 2, 3}) 6
// expect: u_total({4}) 4
// expect: Fatura():New(2):Valor() 20
// expect: Interna(1) Nil
// expect: NaoExiste(1) Nil
// expect: 20
// expect: 8
