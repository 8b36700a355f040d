// Outside web mode a dialog cannot be shown, even without controls.
// expect runtime error: MSDIALOG: requer o modo web (morlac serve)
User Function Main()
    Local oDlg
    DEFINE MSDIALOG oDlg TITLE "Vazio" FROM 0, 0 TO 100, 200 PIXEL
    ACTIVATE MSDIALOG oDlg CENTERED
Return
