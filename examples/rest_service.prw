// REST service over a product table: list with paging, read one product by
// code, and create a product from a JSON body.
//
// Serve it (on 127.0.0.1, port 8080 or the one PORT names; Ctrl-C stops it):
//     morlac run examples/rest_service.prw
// and ask it from another terminal:
//     curl 'http://127.0.0.1:8080/api/v1/products?page=1&pageSize=2'
//     curl http://127.0.0.1:8080/api/v1/products/000002
//     curl -X POST -d '{"code": "000004", "description": "Nut", "price": 0.05}' \
//          http://127.0.0.1:8080/api/v1/products
//     curl http://127.0.0.1:8080/_routes
//
// Each route is a function with an HTTP-method annotation, which
// WSRestServer():New() registers. A request runs its function with one
// JsonObject of the request's parameters (query, path and JSON body members,
// named in upper case); what the function returns is the JSON answer (200),
// and an error it raises answers 500 with its text. The methods of a WSRESTFUL
// block are served the same way and get no Self, so the Self calls of the
// platform's REST classes (::SetResponse, ::SetContentType) are not used here.

// GET /api/v1/products?page=N&pageSize=M: one page of products.
@Get("/api/v1/products")
User Function PrdList(oReq)
    Local nPage  := IIf(Empty(oReq["PAGE"]), 1, Val(oReq["PAGE"]))
    Local nSize  := IIf(Empty(oReq["PAGESIZE"]), 20, Val(oReq["PAGESIZE"]))
    Local nSkip  := (Max(nPage, 1) - 1) * nSize
    Local aItems := {}
    Local oResp  := JsonObject():New()

    DbSelectArea("SB1")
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
Return oResp

// GET /api/v1/products/{code}: one product; an unknown code fails (500).
@Get("/api/v1/products/{code}")
User Function PrdRead(oReq)
    If !FindProduct(oReq["CODE"])
        UserException("Product " + AllTrim(oReq["CODE"]) + " not found")
    EndIf
Return ProductJson()

// POST /api/v1/products with {"code", "description", "price"}: a new product.
@Post("/api/v1/products")
User Function PrdCreate(oReq)
    Local cCode := oReq["CODE"]
    Local oResp := JsonObject():New()

    If ValType(cCode) != "C" .Or. Empty(cCode)
        UserException("Invalid product: a code is required")
    EndIf
    If FindProduct(cCode)
        UserException("Product " + AllTrim(cCode) + " already exists")
    EndIf
    AddProduct(cCode, oReq["DESCRIPTION"], oReq["PRICE"])
    oResp["created"] := AllTrim(cCode)
Return oResp

// Positions SB1 on the product with the code; .F. when there is none.
Static Function FindProduct(cCode)
    If ValType(cCode) != "C"
        Return .F.
    EndIf
    DbSelectArea("SB1")
    SB1->(DbGoTop())
    While SB1->(!Eof())
        If AllTrim(SB1->B1_COD) == AllTrim(cCode)
            Return .T.
        EndIf
        SB1->(DbSkip())
    EndDo
Return .F.

Static Function AddProduct(cCode, cDesc, nPrice)
    RecLock("SB1", .T.)
    REPLACE B1_FILIAL WITH xFilial("SB1"), ;
            B1_COD    WITH cCode, ;
            B1_DESC   WITH IIf(ValType(cDesc) == "C", cDesc, ""), ;
            B1_PRV1   WITH IIf(ValType(nPrice) == "N", nPrice, 0) IN SB1
    SB1->(MsUnlock())
Return

// The current product as a JSON object.
Static Function ProductJson()
    Local oItem := JsonObject():New()

    oItem["code"]        := AllTrim(SB1->B1_COD)
    oItem["description"] := AllTrim(SB1->B1_DESC)
    oItem["price"]       := SB1->B1_PRV1
Return oItem

// The program: a product table with three products on the first start,
// then the server until it is stopped.
cPort := IIf(Empty(GetEnv("PORT")), "8080", GetEnv("PORT"))
DbCreate("SB1", {{"B1_FILIAL", "C", 2, 0}, {"B1_COD", "C", 15, 0}, ;
                 {"B1_DESC", "C", 30, 0}, {"B1_PRV1", "N", 12, 2}})
DbSelectArea("SB1")
SB1->(DbGoTop())
If SB1->(Eof())
    AddProduct("000001", "Screw", 0.10)
    AddProduct("000002", "Bolt", 0.30)
    AddProduct("000003", "Washer", 0.02)
EndIf
oServer := WSRestServer():New("Products", "1.0")
ConOut("Products served on http://127.0.0.1:" + cPort + "/api/v1/products")
oServer:Serve("127.0.0.1:" + cPort)
