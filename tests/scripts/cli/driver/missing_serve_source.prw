// serve needs a source file, as run does.
// args: serve
// expect exit: 1
// expect stderr: Error: missing source file
