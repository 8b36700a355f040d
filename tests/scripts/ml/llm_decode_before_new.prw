LLM():Decode({1, 2})
// expect runtime error: LLM:Decode: chame New() primeiro
