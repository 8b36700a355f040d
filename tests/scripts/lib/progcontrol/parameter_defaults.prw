// Parameters read with a default, as a routine reads its settings: no
// parameter is set here, so each read answers the default it passes, the
// existence test answers .F., and GetNewPar its second argument.
// expect: .T. 31 001
// expect: MV_ZZLOTE not set: lot control off
User Function Main()
    Local lValida := GetMV("MV_ZZVALID", , .T.)
    Local nDias := GetMV("MV_ZZDIAS", .F., 30) + 1
    Local cSerie := GetNewPar("MV_ZZSERIE", "001")
    ConOut(lValida, nDias, cSerie)
    If GetMV("MV_ZZLOTE", .T.)
        ConOut("lot control " + If(GetMV("MV_ZZLOTE"), "on", "off"))
    Else
        ConOut("MV_ZZLOTE not set: lot control off")
    EndIf
Return
