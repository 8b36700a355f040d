// A size above the source's length ends the run.
// expect runtime error: Unpacked size overflow on compress
Compress(Nil, Nil, "abc", 4)
ConOut("after")
