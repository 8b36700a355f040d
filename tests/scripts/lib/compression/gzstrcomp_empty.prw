// GZSTRCOMP of an empty (or missing) text ends the run.
// expect runtime error: Error in GzStrComp(): String is empty.
GzStrComp()
ConOut("after")
