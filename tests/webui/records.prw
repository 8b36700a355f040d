// A record browse of SA1 until the page goes back to the menu.
User Function Main()
    Local oBrowse := FWMBrowse():New()
    oBrowse:SetAlias("SA1")
    oBrowse:SetDescription("Clientes")
    oBrowse:Activate()
    ConOut("browse encerrado")
Return
