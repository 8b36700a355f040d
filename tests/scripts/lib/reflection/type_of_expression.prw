// A routine that checks what its caller left in PRIVATE variables before it
// uses them, as programs do with TYPE: an expression is evaluated and its
// value's type answered, "U" when it fails or names nothing; a name keeps
// naming the variable.
User Function Confere()
    Private aItens := {{"P001", 2, 10.5}}, cCliente := "C001", dEmissao := Date()
    Local nLocal := 1
    Local aCasos := {"aItens", "aItens[1]", "aItens[1][1]", "aItens[1][3] * 2", "aItens[2]", ;
                     "Date()", "dEmissao + 30", "Upper(cCliente)", "{|| .T.}", "1 +", ;
                     "nLocal", "cInexistente", "U_Preco(aItens[1])", "aItens[1][9]"}
    Local i, cLinha := ""
    For i := 1 To Len(aCasos)
        cLinha += Type(aCasos[i])
    Next
    ConOut(cLinha)
Return

User Function Preco(aItem)
Return aItem[3]

// expect: AACNUDDCBUUUNU
