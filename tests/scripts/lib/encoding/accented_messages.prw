// A program that passes its messages through OemToAnsi and AnsiToOem keeps
// texts it can join and trim, whatever they hold: a character the target
// code page has no byte for becomes "?", and the rest is converted byte
// for byte.
User Function Avisos()
    Local cTitulo := OemToAnsi("Atenção")
    Local cMsg := AllTrim(OemToAnsi("  Pedido liberado  ")) + " - " + cTitulo
    Local cOem := AnsiToOem("Preço: 10,00 " + Chr(128))
    ConOut(ValType(cTitulo), Len(cTitulo), Left(cMsg, 17), Len(cMsg))
    ConOut(Encode64(cTitulo))
    ConOut(ValType(cOem), Len(cOem), Right(cOem, 1))
    ConOut(OemToAnsi(AnsiToOem("Pedido 123")))
Return
// expect: C 9 Pedido liberado - 27
// expect: QXRlbj+6P/pv
// expect: C 16 ?
// expect: Pedido 123
