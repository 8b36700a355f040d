// With standard input piped there is no screen that can browse: ACTIVATE
// fails, after FWMBROWSE() and the class syntax both made working objects.
// expect: FWMBrowse FWMBrowse
// expect runtime error: FWMBrowse: requer o modo web (morlac serve)
User Function Main()
    Local oA := FWMBrowse()
    Local oB := FWMBrowse():New()
    oA:SetAlias("SA1")
    oB:SetTitle("Clientes")
    ConOut(GetClassName(oA), GetClassName(oB))
    oB:SetAlias("SA1")
    oB:Activate()
    ConOut("not reached")
Return
