// A lowered command with no built-in compiles and stops the run when it is
// reached, naming the lowered call.
// expect: before
// expect runtime error: unknown function: COPY_TO
ConOut("before")
COPY TO "saida.txt" SDF
ConOut("not reached")
