// args: bytecode
// expect exit: 1
// expect stderr: Error: missing source file
