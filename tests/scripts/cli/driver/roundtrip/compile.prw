// First half of the compile/exec round trip (2_exec.prw runs the file saved
// here): -o is honoured behind other options too.
// args: compile {dir}/program.prw --include {dir} -o /tmp/morlac-script-roundtrip.bytecode
// expect: Bytecode saved to: /tmp/morlac-script-roundtrip.bytecode
