// PROCRUN hands each output line to a block (LF and one CR before it
// removed, a last line without LF delivered), waits and answers the exit
// status; WAITRUN runs a command line on the console's own streams.
Local aOut := {}, aErr := {}, n

n := ProcRun("printf", {"one\r\ntwo\n\nlast"}, {|l| AAdd(aOut, "[" + l + "]")})
ConOut(n, Len(aOut), aOut[1], aOut[2], aOut[3], aOut[4])       // expect: 0 4 [one] [two] [] [last]

// Standard error goes to its own block; without one it is dropped.
aOut := {}
n := ProcRun("sh", {"-c", "echo out; echo err >&2; exit 3"}, {|l| AAdd(aOut, l)}, {|l| AAdd(aErr, l)})
ConOut(n, aOut, aErr)                                          // expect: 3 {out} {err}
ConOut(ProcRun("sh", {"-c", "echo hidden >&2; exit 4"}))       // expect: 4

// The program name is one text, never split; argument texts are passed whole.
aOut := {}
ConOut(ProcRun("printf", {"%s|%s|%s", 12, "a b", .T.}, {|l| AAdd(aOut, l)}), aOut)  // expect: 0 {12|a b|.T.}
ConOut(ProcRun("printf x"), ProcRun(""), ProcRun())            // expect: -1 -1 -1
aOut := {}
ConOut(ProcRun("no-such-program", {}, {|l| AAdd(aOut, l)}), Len(aOut))  // expect: -1 0
// Standard input is empty.
aOut := {}
ConOut(ProcRun("cat", "not an array", {|l| AAdd(aOut, l)}), Len(aOut))  // expect: 0 0

// WAITRUN: the child writes straight to the console, after what came before.
ConOut("before")                                               // expect: before
ConOut(WaitRun("printf  %s\n  waited"))
// expect: waited
// expect: 0
ConOut(WaitRun("sh -c exit" + Chr(9) + "7"), WaitRun(""), WaitRun("   "))  // expect: 0 1 1
ConOut(WaitRun('"/bin/sh" -c true'), WaitRun("no-such-program"))  // expect: -1 -1
ConOut(WaitRun("false"))                                       // expect: 1
