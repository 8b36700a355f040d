// The ksyslog map: SETKSYSLOG appends a line to the file, DELKSYSLOG of the
// last key removes it. The file in the temporary folder is the user's alone.
// env: TMPDIR={tmp}
// env: KSYSLOG=
Local cFile := GetTempPath() + "/zelvo_ksyslog.log"

SetKsyslog("k", "v")
SetKsyslog("", "nothing")
SetKsyslog("job", 42)
ProcRun("cat", {cFile}, {|l| ConOut(l)})
// expect: [k v]
// expect: [job 42]
ProcRun("stat", {"-c", "%a", cFile}, {|l| ConOut(l)})       // expect: 600
ConOut(DelKsyslog("k"), ProcRun("test", {"-e", cFile}))      // expect: Nil 0
ConOut(DelKsyslog("job"), ProcRun("test", {"-e", cFile}))    // expect: Nil 1
