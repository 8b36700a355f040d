// Built-ins cannot run as jobs.
// expect runtime error: function ConOut not found
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    StartJob("ConOut", "env", .T., "x")
Return
