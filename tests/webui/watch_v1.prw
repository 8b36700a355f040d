User Function Main()
    ConOut("versao 1")
Return
