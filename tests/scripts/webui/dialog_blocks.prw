// A dialog whose button and ON INIT reach it through its own variable: the
// activation fails outside web mode, and the blocks go with the run (the
// sanitizer build finds no object left behind).
// expect runtime error: MSDIALOG: requer o modo web (morlac serve)
User Function Main()
    Local oDlg
    DEFINE MSDIALOG oDlg TITLE "Botao" FROM 0, 0 TO 100, 200 PIXEL
    @ 10, 10 BUTTON "Sair" ACTION oDlg:End() OF oDlg PIXEL
    ACTIVATE MSDIALOG oDlg CENTERED ON INIT oDlg:End()
Return
