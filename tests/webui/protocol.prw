// The program the protocol test serves: every kind of question once or
// twice, a dialog, output lines, and a run that ends in an error.
User Function Main()
    Local oDlg, cNome
    ConOut("abc")
    ConOut("")
    ConOut("<b>&amp;</b>")
    MsgInfo("texto", "Titulo")
    ConOut(MsgYesNo("Continuar?", "Pergunta"))
    ConOut(FWMenuSelect({"Um", "Dois"}, "Escolha"))
    ConOut(FWMenuSelect({"Um", "Dois"}))
    ConOut(FWGetText("Nome?", "padrao"))
    ConOut(FWGetText("Senha?", "", .T.))
    cNome := "Ana   "
    DEFINE MSDIALOG oDlg TITLE "Ficha" FROM 0, 0 TO 100, 100 PIXEL
    @ 10, 40 GET cNome PICTURE "@!" SIZE 50, 10 OF oDlg PIXEL
    @ 30, 5 BUTTON "Gravar" ACTION ConOut("gravar " + cNome) OF oDlg PIXEL
    @ 10, 5 SAY "Nome" OF oDlg PIXEL
    ACTIVATE MSDIALOG oDlg
    ConOut(cNome)
    MsgStop("parou")
    UserException("falhou de prop" + Chr(243) + "sito")
Return
