// Macro texts that nest deeply or run long: they compile as deep as a source
// file may nest, fail quietly (Nil) beyond that, and cost time in proportion
// to their length.
// expect: before
// expect: Nil
// expect: Nil
// expect: -1
// expect: 1
// expect: Nil
// expect: Nil
// expect: after
User Function Main()
    Local c
    ConOut("before")
    c := Replicate("-", 20000) + "1"             // ten thousand decrements
    ConOut(&c)
    c := Replicate("- ", 20001) + "1"            // past the nesting bound of a file
    ConOut(&c)
    c := Replicate("- ", 19999) + "1"            // within it
    ConOut(&c)
    c := Replicate("IIF(.T.,", 900) + "1" + Replicate(",0)", 900)
    ConOut(&c)
    c := Replicate("IIF(.T.,", 200000) + "1" + Replicate(",0)", 200000)
    ConOut(&c)
    // A million literals on one line ahead of a long string: each literal
    // once, never the rest of the line again.
    c := Replicate(".T. ", 1000000) + "'" + Replicate("x", 8000000) + "'"
    ConOut(&c)
    ConOut("after")
Return
