// A run that ends with a run-time error: the average of no sales.
User Function Media()
    Local nTotal := 1500
    Local nVendas := 0
    ConOut("calculando a media")
    ConOut("media: " + cValToChar(nTotal / nVendas))
Return
