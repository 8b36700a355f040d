// The round trip: the saved bytecode prints exactly what `run program.prw`
// prints (exec.out equals program.out), Windows-1252 texts included.
// setup: compile {dir}/program.prw --include {dir} -o {tmp}/program.bytecode
// args: exec {tmp}/program.bytecode
