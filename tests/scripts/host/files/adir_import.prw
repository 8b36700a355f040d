// An import routine lists the CSV files of a folder with ADir and walks the
// names it filled in, their sizes and days beside them; the classic form
// sizes the array with the count first.
// env: WORK={tmp}/entrada
User Function ImportaCSV()
    Local cDir := GetEnv("WORK")
    Local aArqs := {}, aTam := {}, aData := {}
    Local nQtd, nI
    MakeDir(cDir)
    MemoWrite(cDir + "/pedidos_01.csv", "1;2;3")
    MemoWrite(cDir + "/pedidos_02.csv", "4;5")
    MemoWrite(cDir + "/leia-me.txt", "x")
    nQtd := ADir(cDir + "/*.csv", aArqs, aTam, aData)
    ConOut("Arquivos: " + cValToChar(nQtd))
    For nI := 1 To Len(aArqs)
        ConOut(aArqs[nI] + " " + cValToChar(aTam[nI]) + " " + ValType(aData[nI]))
    Next
    aArqs := Array(ADir(cDir + "/*.csv"))
    ADir(cDir + "/*.csv", aArqs)
    ConOut(Len(aArqs), aArqs[1], aArqs[2])
    // A smaller array takes the first names and keeps its length.
    aArqs := Array(1)
    ConOut(ADir(cDir + "/*.*", aArqs), Len(aArqs), aArqs[1])
Return
// expect: Arquivos: 2
// expect: pedidos_01.csv 5 D
// expect: pedidos_02.csv 3 D
// expect: 2 pedidos_01.csv pedidos_02.csv
// expect: 3 1 leia-me.txt
