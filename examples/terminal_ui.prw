// An interactive session in the terminal: a name and a password asked for, a
// menu of routines, a record browse of a small contacts table (add, edit and
// delete its rows), a Markdown summary and a yes/no question before leaving.
// Run it in a terminal:  make run FILE=examples/terminal_ui.prw
// With its input piped the prompts take their defaults and the session ends
// at once.
User Function TermUI()
    Local cUser := FWGetText("Seu nome", "visitante")
    Local cPass := FWGetText("Senha (qualquer uma)", "", .T.)
    Local nOption := 0

    ConOut(UIBox("Bem-vindo", "Ol" + Chr(225) + ", " + cUser + "! Senha de " + cValToChar(Len(cPass)) + " caracteres.", "212"))

    While .T.
        nOption := FWMenuSelect({"Contatos", "Resumo", "Sair"}, "Rotinas")
        Do Case
        Case nOption == 1
            Contacts()
        Case nOption == 2
            ConOut(UIMarkdown(Summary(), UITermWidth(80) - 4))
        Case nOption == 3
            If MsgYesNo("Deseja sair?", "Sair")
                Exit
            EndIf
        Otherwise
            // The menu was left with Esc or Ctrl-C, or the input ended.
            Exit
        EndCase
    EndDo
    MsgInfo("At" + Chr(233) + " logo, " + cUser + ".")
Return

// The contacts table, made and filled the first time, then browsed.
Static Function Contacts()
    Local oBrowse

    DbCreate("ZC1", {{"ZC_NOME", "C", 30, 0}, {"ZC_FONE", "C", 15, 0}, {"ZC_CIDADE", "C", 20, 0}})
    DbUseArea(.T., "SQLITE", "ZC1", "ZC1", .F., .F.)
    If ZC1->(RecCount()) == 0
        AddContact("Ana Souza", "11 5555-0101", "S" + Chr(227) + "o Paulo")
        AddContact("Bruno Lima", "21 5555-0202", "Rio de Janeiro")
        AddContact("Carla Dias", "31 5555-0303", "Belo Horizonte")
    EndIf

    oBrowse := FWMBrowse():New()
    oBrowse:SetAlias("ZC1")
    oBrowse:SetDescription("Contatos")
    oBrowse:Activate()
Return

Static Function AddContact(cName, cPhone, cCity)
    RecLock("ZC1", .T.)
    ZC1->ZC_NOME := cName
    ZC1->ZC_FONE := cPhone
    ZC1->ZC_CIDADE := cCity
    MsUnlock()
Return

Static Function Summary()
    Local cText := "# Resumo" + Chr(10) + Chr(10)
    cText += "Esta sess" + Chr(227) + "o usou:" + Chr(10) + Chr(10)
    cText += "- **FWGetText** para nome e senha;" + Chr(10)
    cText += "- **FWMenuSelect** para o menu de rotinas;" + Chr(10)
    cText += "- **FWMBrowse** para a tabela `ZC1`." + Chr(10)
Return cText
