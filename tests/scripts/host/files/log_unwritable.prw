// LOGMSG answers .F. when its line cannot be written.
// env: ZELVO_LOG={tmp}/no/such/folder/app.log
ConOut(LogMsg("app", 1, 3, 0, "", "id", "message"))          // expect: .F.
