// A Windows-1252 source is decoded to UTF-8 before it is compiled.
// Expected output in cp1252.out.
ConOut("Ação")
ConOut("Preço: € 10")
ConOut("café" + " “ok”")
