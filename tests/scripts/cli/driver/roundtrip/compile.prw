// The compile half of the round trip (exec.prw runs the saved file): -o is
// honoured behind other options too.
// args: compile {dir}/program.prw --include {dir} -o {tmp}/program.bytecode
// expect: Bytecode saved to: {tmp}/program.bytecode
