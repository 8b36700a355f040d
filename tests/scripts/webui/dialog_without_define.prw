// ACTIVATE MSDIALOG without a dialog made first.
// expect runtime error: ACTIVATE MSDIALOG sem DEFINE MSDIALOG anterior
User Function Main()
    Local oDlg
    ACTIVATE MSDIALOG oDlg
Return
