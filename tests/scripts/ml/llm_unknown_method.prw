// Method names arrive upper-cased.
LLM():Reset()
// expect runtime error: LLM: método desconhecido "RESET"
