// An order validation run in a batch (no screen) reports through Help: the
// problem it passes, and the solution on a line of its own; a call with no
// problem text shows its help id.
User Function VldPed()
    Local cCliente := "000123"
    Local lBloqueado := .T.
    If lBloqueado
        Help(" ", 1, "CLIBLOQ", , "Cliente " + cCliente + " bloqueado para faturamento.", 1, 0, , , , , , ;
             {"Libere o cliente no cadastro", "e fature o pedido de novo."})
    EndIf
    Help(" ", 1, "NOESTQ", , "Produto sem saldo em estoque.", 1, 0)
    Help(" ", 1, "VAZIO")
Return
// expect: [HELP] Cliente 000123 bloqueado para faturamento.
// expect: [HELP] Solução: Libere o cliente no cadastro e fature o pedido de novo.
// expect: [HELP] Produto sem saldo em estoque.
// expect: [HELP] VAZIO
