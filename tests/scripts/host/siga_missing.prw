// SIGA of a function that exists nowhere ends the run with the cause.
ConOut(Siga("upper", "ok"))    // expect: OK
Siga("NoSuchThing", 1)
// expect runtime error: SIGA: função 'NoSuchThing' não encontrada ou erro na execução: function NoSuchThing not found
