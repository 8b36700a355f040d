// exec without its bytecode file.
// args: exec
// expect exit: 1
// expect stderr: Error: missing bytecode file
