// The program the MCP test serves: tools that add, fail, count, return Nil,
// name a missing function and start a job that never ends; every console
// line must reach standard error.

Function U_Soma(oArgs)
ConOut("soma chamada")
Return oArgs:A + oArgs:B

Function U_Falha(oArgs)
UserException("deu errado")
Return Nil

Function U_Tamanho(oArgs)
Return Len(oArgs:TEXTO)

Function U_Nada(oArgs)
Return Nil

Function U_Fundo(oArgs)
StartJob("U_SemFim", GetEnvServer(), .F.)
Return "iniciado"

Function U_SemFim()
While .T.
    Sleep(100)
EndDo
Return

oMcp := MCPServer():New("morlac-teste", "0.1")
oMcp:AddTool("soma", "Soma dois números", '{"type":"object","properties":{"a":{"type":"number"},"b":{"type":"number"}},"required":["a","b"]}', "U_Soma")
oMcp:AddTool("falha", "Sempre falha", "", "U_Falha")
oMcp:AddTool("tamanho", "Conta os bytes de um texto", '{"type":"object","properties":{"texto":{"type":"string"}}}', "U_Tamanho")
oMcp:AddTool("nada", "Devolve Nil", "  ", "U_Nada")
oMcp:AddTool("fundo", "Inicia um trabalho sem fim", "", "U_Fundo")
oMcp:AddTool("ausente", "Chama uma função que não existe", "null", "U_NaoExiste")
oMcp:Serve()
ConOut("serve terminou")
