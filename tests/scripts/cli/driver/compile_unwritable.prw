// A bytecode file that cannot be written is a command error.
// args: compile {file} -o {dir}/no-such-folder/out.bytecode
// expect error
ConOut("x")
