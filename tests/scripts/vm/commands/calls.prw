// Commands that lower to a call named after them reach a function of that
// name that the program defines, with their clauses as arguments: conditions
// and per-record expressions as code blocks, missing clauses as NIL.
// expect: COUNT 3 B U N
// expect: for .T. .F.
// expect: SUM 5 A B B 0 0
// expect: sum 6 20
// expect: MAIL 11 x@y s .T.
// expect: TREE 3 a 1 Nil
// expect: SCOPE 3 cur B
// expect: REPLACE 8 B B L .T.
// expect: COUNT 3 U U N
// expect: loop 1
User Function Main()
    Local nTot := 0, nV := 0, nQ := 0, lOk := .F., nX := 2, nI := 0
    COUNT TO nTot FOR nX > 1
    SUM nX * 3, nX * 10 TO nV, nQ FOR .T. WHILE nX > 0
    SEND MAIL TO "x@y" SUBJECT "s" RESULT lOk BODY "b"
    ADDNODE "a" NODE 1
    CREATE SCOPE cur WHILE nX < 5
    REPLACE X WITH 1 FOR nX > 1 ALL
    COUNT TO nTot
    WHILE nI < 1
        nI++
    ENDDO
    ConOut("loop " + cValToChar(nI))
Return

Function COUNT_RECORDS(bFor, bWhile, nTarget)
    ConOut("COUNT " + cValToChar(PCount()) + " " + ValType(bFor) + " " + ValType(bWhile) + " " + ValType(nTarget))
    If ValType(bFor) == "B"
        ConOut("for " + cValToChar(Eval(bFor)) + " " + cValToChar(!Eval(bFor)))
    EndIf
Return 0

Function SUM_RECORDS(aExprs, bFor, bWhile, nV, nQ)
    ConOut("SUM " + cValToChar(PCount()) + " " + ValType(aExprs) + " " + ValType(bFor) + " " + ValType(bWhile) + ;
           " " + cValToChar(nV) + " " + cValToChar(nQ))
    ConOut("sum " + cValToChar(Eval(aExprs[1])) + " " + cValToChar(Eval(aExprs[2])))
Return 0

Function SEND_MAIL(cFrom, cTo, cCc, cBcc, cSubject, cBody, xAttach, lResult, cServer, cAccount, cPassword)
    ConOut("MAIL " + cValToChar(PCount()) + " " + cTo + " " + cSubject + " " + cValToChar(cFrom == NIL .And. cPassword == NIL))
Return 0

Function ADD_NODE(cText, xId, oTree)
    ConOut("TREE " + cValToChar(PCount()) + " " + cText + " " + cValToChar(xId) + " " + cValToChar(oTree))
Return 0

Function CREATE_SCOPE(cName, bFor, bWhile)
    ConOut("SCOPE " + cValToChar(PCount()) + " " + cName + " " + ValType(bWhile))
Return 0

Function REPLACE_FIELDS(bAssign, bFor, bWhile, nNext, nRecord, lRest, lAll, xArea)
    ConOut("REPLACE " + cValToChar(PCount()) + " " + ValType(bAssign) + " " + ValType(bFor) + " " + ValType(lRest) + " " + cValToChar(lAll))
Return 0
