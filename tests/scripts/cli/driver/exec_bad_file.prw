// A file that is not a bytecode file is refused with an error, never a crash.
// args: exec {file}
// expect error
ConOut("this is source, not bytecode")
