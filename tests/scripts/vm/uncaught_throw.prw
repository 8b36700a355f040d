// An error that no handler takes ends the run with its description.
// expect: before
// expect runtime error: nobody catches this
ConOut("before")
Throw "nobody catches this"
ConOut("after")
