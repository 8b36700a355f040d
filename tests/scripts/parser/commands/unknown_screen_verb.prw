// An @ verb without a built-in lowers to AT_ and the verb, and stops the run
// when it is reached.
// expect runtime error: unknown function: AT_MSGET
@ 10, 20 MSGET cNome SIZE 50, 10
