// DECODE64 with any second argument whose text is not empty (an explicit Nil
// reads "Nil") fails whatever the first holds.
// expect runtime error: Decode64: variante de arquivo (cFilePath) não suportada nesta VM
Decode64("TWFu", Nil)
ConOut("after")
