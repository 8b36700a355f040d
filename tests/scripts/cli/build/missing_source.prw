// `build` without a source file.
// args: build
// expect stderr: Error: missing source file
// expect exit: 1
