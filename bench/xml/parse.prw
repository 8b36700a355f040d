// Parses the document named by XML_BENCH_FILE into the object tree and
// prints the number of invoices, one value from the first and the last, and
// the seconds the parse took.
Local cFile := GetEnv("XML_BENCH_FILE")
Local nStart := Seconds()
Local oXml := XmlParserFile(cFile)
Local nSeconds := Seconds() - nStart
Local aNFe := oXml:_NFELOTE:ARRAYNODES

ConOut("checksum", Len(aNFe), aNFe[1]:_INFNFE:_IDE:_NNF:TEXT, aNFe[Len(aNFe)]:_INFNFE:_TOTAL:_VNF:TEXT)
ConOut("parse", nSeconds)
