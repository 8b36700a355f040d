// The program the protocol test serves: every kind of question once or
// twice, output lines, and a run that ends in an error.
User Function Main()
    ConOut("abc")
    ConOut("")
    ConOut("<b>&amp;</b>")
    MsgInfo("texto", "Titulo")
    ConOut(MsgYesNo("Continuar?", "Pergunta"))
    ConOut(FWMenuSelect({"Um", "Dois"}, "Escolha"))
    ConOut(FWMenuSelect({"Um", "Dois"}))
    ConOut(FWGetText("Nome?", "padrao"))
    ConOut(FWGetText("Senha?", "", .T.))
    MsgStop("parou")
    UserException("falhou de prop" + Chr(243) + "sito")
Return
