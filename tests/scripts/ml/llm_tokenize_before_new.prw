LLM():Tokenize("hello")
// expect runtime error: LLM:Tokenize: chame New() primeiro
