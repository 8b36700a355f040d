// A prompt that gives no token leaves nothing to continue from.
// env: LLM_FIXTURE={dir}/../../unit/ml/llm_fixture.py
// env: LLM_MODEL={tmp}/model.gguf
ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", GetEnv("LLM_MODEL")})
LLM():New(GetEnv("LLM_MODEL")):Generate("")
// expect runtime error: LLM:Generate: prompt vazio (nenhum token)
