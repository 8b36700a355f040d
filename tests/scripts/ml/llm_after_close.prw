// env: LLM_FIXTURE={dir}/../../unit/ml/llm_fixture.py
// env: LLM_MODEL={tmp}/model.gguf
Local o
ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", GetEnv("LLM_MODEL")})
o := LLM():New(GetEnv("LLM_MODEL"))
o:Close()
o:Generate("hello")
// expect runtime error: LLM:Generate: chame New() primeiro
