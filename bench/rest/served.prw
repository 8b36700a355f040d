// The REST benchmark's program: one route answering a small JsonObject.

@Get("/hello")
Function U_Hello(oReq)
Local oAnswer := JsonObject():New()
oAnswer["id"] := 1
oAnswer["nome"] := "ana"
oAnswer["ok"] := .T.
Return oAnswer

oSrv := WSRestServer():New("bench")
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
