// A command that needs a file and has none.
// args: run
// expect exit: 1
// expect stderr: Error: missing source file
