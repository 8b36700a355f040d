// The file variant of ENCODE64 is not offered: an ordinary error that ends
// the run even inside TRY.
// expect: before
// expect runtime error: Encode64: variante de arquivo (cFilePath) não suportada nesta VM
Local oErr
ConOut("before")
Try
    Encode64("", "C:\a.txt")
Catch oErr
    ConOut("caught")
EndTry
ConOut("after")
