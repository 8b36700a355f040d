// A context holds at most the model's context length (8 here): generation
// stops there, and a prompt that no longer fits is refused.
// env: LLM_FIXTURE={dir}/../../unit/ml/llm_fixture.py
// env: LLM_MODEL={tmp}/model.gguf
Local o
ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", GetEnv("LLM_MODEL"), "--seed", "4", "--ctx", "8"})
o := LLM():New(GetEnv("LLM_MODEL"))
ConOut(Len(o:Tokenize(o:Generate("ab", 100))) <= 6)  // expect: .T.
o:Generate("a", 1)
// expect runtime error: LLM:Generate: llm: contexto cheio (8 posições)
