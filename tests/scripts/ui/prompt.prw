// With standard input piped no terminal provider is installed: CONIN reads
// plain lines, and the prompt built-ins give their fixed answers without
// taking any input.
// stdin: a
// stdin: b
// expect: Primeiro? a
// expect: padrao
// expect: 0
// expect: .T.
// expect: [INFO] Information: pronto
// expect: Segundo? b
// expect: Fim? Nil
User Function Main()
    ConOut(ConIn("Primeiro? "))
    ConOut(FWGetText("Nome", "padrao", .T.))
    ConOut(FWMenuSelect({"Um", "Dois"}, "Menu"))
    ConOut(MsgYesNo("Continuar?"))
    MsgInfo("pronto")
    ConOut(ConIn("Segundo? "))
    ConOut(ConIn("Fim? "))
Return
