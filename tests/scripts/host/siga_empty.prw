// SIGA needs a function name.
Siga()
// expect runtime error: SIGA: função não informada
