// The screens of web mode in one run: output, a prompt, a menu, a message
// box and a yes/no question.
User Function Main()
    Local cNome, nOpcao, lSim
    ConOut("inicio")
    cNome := FWGetText("Qual o seu nome?", "")
    ConOut("nome: " + cNome)
    nOpcao := FWMenuSelect({"Relatórios", "Usuários", "Sair"}, "Menu principal")
    ConOut("opcao: " + cValToChar(nOpcao))
    MsgInfo("Cadastro concluído", "Aviso")
    lSim := MsgYesNo("Deseja continuar?", "Pergunta")
    ConOut("continuar: " + cValToChar(lSim))
Return
