// expect runtime error: AEval: segundo argumento deve ser um bloco de código
AEval({1}, "x")
