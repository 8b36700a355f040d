#include "totvs.ch"
#include "restful.ch"

/*/{Protheus.doc} Products
REST service over the product table: list with paging, read one product by
code, and create a product from a JSON body.
/*/
WSRESTFUL Products DESCRIPTION "Product catalogue" FORMAT APPLICATION_JSON
    WSDATA page     AS Integer OPTIONAL
    WSDATA pageSize AS Integer OPTIONAL
    WSDATA code     AS Character OPTIONAL

    WSMETHOD GET DESCRIPTION "Lists products" WSSYNTAX "/api/v1/products" ;
        PATH "/api/v1/products" PRODUCES APPLICATION_JSON
    WSMETHOD GET byCode DESCRIPTION "Reads one product" WSSYNTAX "/api/v1/products/{code}" ;
        PATH "/api/v1/products/{code}" PRODUCES APPLICATION_JSON
    WSMETHOD POST DESCRIPTION "Creates a product" WSSYNTAX "/api/v1/products" ;
        PATH "/api/v1/products" CONSUMES APPLICATION_JSON PRODUCES APPLICATION_JSON
END WSRESTFUL

WSMETHOD GET QUERYPARAM page, pageSize WSSERVICE Products
    Local nPage  := IIf(Empty(::page), 1, ::page)
    Local nSize  := IIf(Empty(::pageSize), 20, ::pageSize)
    Local nSkip  := (nPage - 1) * nSize
    Local aItems := {}
    Local oResp  := JsonObject():New()

    ::SetContentType("application/json")
    DbSelectArea("SB1")
    SB1->(DbSetOrder(1))
    SB1->(DbGoTop())
    While SB1->(!Eof()) .And. Len(aItems) < nSize
        If nSkip > 0
            nSkip--
        Else
            AAdd(aItems, ProductJson())
        EndIf
        SB1->(DbSkip())
    EndDo

    oResp["page"]  := nPage
    oResp["items"] := aItems
    ::SetResponse(oResp:ToJson())
Return .T.

WSMETHOD GET byCode PATHPARAM code WSSERVICE Products
    Local lFound := .F.

    ::SetContentType("application/json")
    DbSelectArea("SB1")
    SB1->(DbSetOrder(1))
    lFound := SB1->(DbSeek(xFilial("SB1") + PadR(::code, 15)))
    If !lFound
        SetRestFault(404, "Product " + AllTrim(::code) + " not found")
        Return .F.
    EndIf
    ::SetResponse(ProductJson():ToJson())
Return .T.

WSMETHOD POST WSSERVICE Products
    Local oBody := JsonObject():New()
    Local cErr  := oBody:FromJson(::GetContent())

    ::SetContentType("application/json")
    If ValType(cErr) == "C" .Or. Empty(oBody["code"])
        SetRestFault(400, "Invalid product")
        Return .F.
    EndIf

    Begin Transaction
        RecLock("SB1", .T.)
        REPLACE B1_FILIAL WITH xFilial("SB1"), ;
                B1_COD    WITH oBody["code"], ;
                B1_DESC   WITH oBody["description"] IN SB1
        SB1->(MsUnlock())
    End Transaction

    ::SetResponse('{"created":"' + AllTrim(oBody["code"]) + '"}')
Return .T.

// The current product as a JSON object.
Static Function ProductJson()
    Local oItem := JsonObject():New()

    oItem["code"]        := AllTrim(SB1->B1_COD)
    oItem["description"] := AllTrim(SB1->B1_DESC)
    oItem["price"]       := SB1->B1_PRV1
Return oItem
