// A drive-letter path ends the run with an ordinary error, which TRY does
// not catch.
ConOut("before")                                  // expect: before
Try
    XmlC14NFile("C:\data\doc.xml")
Catch oError
    ConOut("caught")
EndTry
ConOut("after")
// expect runtime error: Only server path are allowed on XmlC14NFile
