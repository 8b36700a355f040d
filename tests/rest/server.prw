// The program the REST test serves: routes from annotations and ADDROUTE,
// and a job that shuts the server down once the test drops its flag file.

@Get
Function U_Clientes(oReq)
Return {"ana", 1, .T., Nil}

@Get("/hello/{name}")
Function U_Hello(oReq)
Return "oi " + oReq:NAME

@Post("/echo")
@Put("/echo")
Function U_Echo(oReq)
Return oReq

@Get("/dup")
Function U_First(oReq)
Return "first"

@Get("/dup")
Function U_Second(oReq)
Return "second"

Function U_Ped(oReq)
Local oAnswer := JsonObject():New()
oAnswer["ID"] := oReq:ID
oAnswer["TYPE"] := ValType(oReq:ID)
Return oAnswer

Function U_Files(oReq)
Return oReq:PATH

Function U_Slow(oReq)
MemoWrite(GetEnv("STOP_FLAG") + ".slow", "started")
Sleep(1500)
Return "slow done"

Function U_Nothing(oReq)
Return Nil

Function U_Day(oReq)
Return SToD("20240305")

Function U_Boom(oReq)
UserException("falhou de propósito")
Return "never"

Function U_NotANumber(oReq)
Return {Log(-1)}

Function U_Noisy(oReq)
ConOut("noisy route ran")
Return "ok"

// What an earlier request may have left in its VM, then some of everything
// left behind (a failing request leaves its frames too): each request must
// see none of it.
Function U_Fresh(oReq)
Static nCalls := 0
Local aSeen := {}
nCalls := nCalls + 1
AAdd(aSeen, nCalls)
AAdd(aSeen, Type("cFreshPriv"))
AAdd(aSeen, Type("cFreshPub"))
AAdd(aSeen, GetGlbValue("FRESH"))
AAdd(aSeen, VarIsUID("FRESH"))
AAdd(aSeen, Alias())
AAdd(aSeen, Select("FRESHSA1"))
AAdd(aSeen, FCreate(GetEnv("STOP_FLAG") + ".fresh"))
AAdd(aSeen, Len(TCSqlQuery("SELECT name FROM temp.sqlite_master WHERE name = 'FRESHTMP'")))
AAdd(aSeen, TCSqlQuery("PRAGMA foreign_keys")[1]:FOREIGN_KEYS)
TCSqlExec("CREATE TEMP TABLE FRESHTMP (A)")
Private cFreshPriv := "p"
Public cFreshPub := "q"
PutGlbValue("FRESH", "v")
VarSetUID("FRESH")
DbCreate("FRESHSA1", {{"A", "C", 1, 0}})
If oReq:FAIL == "1"
    TCSqlExec("PRAGMA foreign_keys = OFF")
    UserException("falhou depois de mudar tudo")
EndIf
Return aSeen

// Work of a chosen length: N turns of a loop, answering the sum.
Function U_Work(oReq)
Local nTurns := Val(oReq:N)
Local nSum := 0
Local i
For i := 1 To nTurns
    nSum := nSum + i
Next
Return {nTurns, nSum}

Function U_Killer(oSrv, cFlag)
While !File(cFlag)
    Sleep(50)
EndDo
oSrv:Shutdown()
ConOut("shutdown returned")
Return

oSrv := WSRestServer():New("teste", "2.0")
oSrv:AddRoute(" post ", "pedidos/{id}", "U_PED")
oSrv:AddRoute("GET", "/files/{path...}", "U_Files")
oSrv:AddRoute("GET", "/slow", "U_Slow")
oSrv:AddRoute("GET", "/end/{$}", "U_Nothing")
oSrv:AddRoute("GET", "/day", "U_Day")
oSrv:AddRoute("GET", "/boom", "U_Boom")
oSrv:AddRoute("GET", "/nan", "U_NotANumber")
oSrv:AddRoute("GET", "/noisy", "U_Noisy")
oSrv:AddRoute("GET", "/missing", "U_NoSuchFunction")
oSrv:AddRoute("GET", "/fresh", "U_Fresh")
oSrv:AddRoute("GET", "/work/{n}", "U_Work")
StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
ConOut("serve returned")
