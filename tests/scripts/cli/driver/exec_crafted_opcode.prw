// A bytecode file with an opcode out of range and a main offset past the
// code is refused at load.
// args: exec {dir}/crafted_jump.bytecode
// expect error
