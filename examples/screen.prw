// Edits a customer's name and credit limit in a dialog, with a menu of
// routines and the usual program header.
//
// Check it: morlac check examples/screen.prw
// It opens an ERP environment (PREPARE ENVIRONMENT) and its customer table
// SA1, which morlac does not have, so it compiles here but does not run.
User Function CliEdit(cCod)
    Local oDlg
    Local oBox
    Local lOk     := .F.
    Local cNome   := Space(40)
    Local nLimite := 0
    Local nLin    := 10
    Local aRotina := MenuDef()

    Default cCod := "000001"

    PREPARE ENVIRONMENT EMPRESA "99" FILIAL "01" USER "admin" PASSWORD GetEnv("APP_PASSWORD") MODULO "FAT" TABLES "SA1"

    SET DATE BRITISH
    SET CENTURY ON
    SET DELETED ON

    DbSelectArea("SA1")
    SA1->(DbSetOrder(1))
    If SA1->(DbSeek(xFilial("SA1") + cCod))
        cNome   := SA1->A1_NOME
        nLimite := SA1->A1_LC
    EndIf

    DEFINE MSDIALOG oDlg TITLE "Cliente " + cCod FROM 0, 0 TO 220, 420 PIXEL

    @ nLin, 10 SAY "Nome:" OF oDlg PIXEL
    @ nLin, 60 GET cNome PICTURE "@!" SIZE 140, 10 VALID !Empty(cNome) OF oDlg PIXEL
    @ nLin + 15, 10 SAY "Limite:" OF oDlg PIXEL
    @ nLin + 15, 60 GET nLimite PICTURE "@E 999,999.99" SIZE 60, 10 ;
        VALID nLimite >= 0 WHEN lAltera() OF oDlg PIXEL
    @ 5, 5 TO 60, 205 BOX oBox OF oDlg PIXEL
    @ 80, 100 BUTTON "Gravar" SIZE 40, 12 ACTION (lOk := .T., oDlg:End()) OF oDlg PIXEL
    @ 80, 150 BUTTON "Sair" SIZE 40, 12 ON CLICK oDlg:End() OF oDlg PIXEL

    ACTIVATE MSDIALOG oDlg CENTERED

    If lOk
        RecLock("SA1", .F.)
        SA1->A1_NOME := cNome
        SA1->A1_LC   := nLimite
        MsUnlock()
    EndIf
Return lOk

Static Function lAltera()
Return .T.

Static Function MenuDef()
    Local aRotina := {}

    ADD OPTION aRotina TITLE "Pesquisar"  ACTION "PesqBrw"         OPERATION 1 ACCESS 0
    ADD OPTION aRotina TITLE "Visualizar" ACTION "VIEWDEF.CLIEDIT" OPERATION 2 ACCESS 0
    ADD OPTION aRotina TITLE "Alterar"    ACTION "VIEWDEF.CLIEDIT" OPERATION 4 ACCESS 0 DISABLE MENU
Return aRotina

Static Function CliMenu(oWnd)
    Local oMenu

    MENU oMenu POPUP
        MENUITEM "Alterar" ACTION U_CliEdit()
        MENUITEM "Sair"    ACTION oWnd:End()
    ENDMENU
Return oMenu
