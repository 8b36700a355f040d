// A missing name reads as the text Nil.
// expect runtime error: function Nil not found
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    StartJob(, , .T.)
Return
