// Prints Hello.
// Run it: morlac run examples/hello.prw
ConOut("Hello")
