// Second half of the round trip: the saved bytecode prints exactly what
// `run program.prw` prints (2_exec.out equals program.out), Windows-1252
// texts included.
// args: exec /tmp/morlac-script-roundtrip.bytecode
