// In-memory compression (zlib and gzip formats), one case per line.
// COMPRESS and UNCOMPRESS read only their third and fourth arguments.
Local z := Compress(Nil, Nil, "hello", 0)
Local g := GzStrComp("hello")

ConOut(UnCompress(Nil, Nil, z, 0))                                   // expect: hello
ConOut(Bin2W(z))                                                     // expect: 40056
ConOut(UnCompress(Nil, Nil, Compress(Nil, Nil, "abc", 2), 0))        // expect: ab
ConOut(UnCompress(Nil, Nil, Compress(Nil, Nil, "abc", 3), 0))        // expect: abc
ConOut("[" + UnCompress(Nil, Nil, Compress(Nil, Nil, "", 0), 0) + "]") // expect: []
ConOut(UnCompress(Nil, Nil, z + "trailing bytes", 0))                // expect: hello
ConOut(UnCompress(Nil, Nil, z, 5))                                   // expect: Nil
ConOut(UnCompress(Nil, Nil, "xyz", 0))                               // expect: Nil
ConOut(UnCompress(Nil, Nil, "", 0))                                  // expect: Nil
ConOut(UnCompress(Nil, Nil, g, 0))                                   // expect: Nil

// gzip: 1F 8B 08 00, modification time 0, no extra fields, operating system FF.
ConOut(Match(Encode64(g), "H4sIAAAAAAAA/*"))                         // expect: .T.
ConOut(GzStrDecomp(g))                                               // expect: hello
ConOut(GzStrDecomp(g, 0))                                            // expect: hello
ConOut(GzStrDecomp(g, 1000))                                         // expect: hello
ConOut(GzStrDecomp(g, 5))                                            // expect: Nil
ConOut(GzStrDecomp(GzStrComp("a") + GzStrComp("b")))                 // expect: ab
ConOut(GzStrDecomp(GzStrComp("a") + "junk"))                         // expect: Nil
ConOut(GzStrDecomp("hello"))                                         // expect: Nil
ConOut(GzStrDecomp(z))                                               // expect: Nil
ConOut(GzStrDecomp(""))                                              // expect: Nil
ConOut(GzStrDecomp(GzStrComp(Nil)))                                  // expect: Nil
