// An import routine lists a folder's CSV files and reads each one: the
// names come as they are stored, so the folder joined with a name opens that
// file, and the mask *.csv also lists a name whose extension is upper case.
// env: WORK={tmp}
// expect: Notas_01.csv .T. 10;20
// expect: Notas_02.CSV .T. 5
// expect: 2 arquivos
User Function Main()
    Local cPasta := GetEnv("WORK") + "/entrada/"
    Local aArquivos, nI, cArquivo
    MakeDir(cPasta)
    MemoWrite(cPasta + "Notas_01.csv", "10;20")
    MemoWrite(cPasta + "Notas_02.CSV", "5")
    MemoWrite(cPasta + "leia-me.txt", "x")
    aArquivos := Directory(cPasta + "*.csv")
    For nI := 1 To Len(aArquivos)
        cArquivo := cPasta + aArquivos[nI][1]
        ConOut(aArquivos[nI][1], File(cArquivo), MemoRead(cArquivo))
    Next
    ConOut(cValToChar(Len(aArquivos)) + " arquivos")
Return
