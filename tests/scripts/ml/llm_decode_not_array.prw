// env: LLM_FIXTURE={dir}/../../unit/ml/llm_fixture.py
// env: LLM_MODEL={tmp}/model.gguf
ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", GetEnv("LLM_MODEL")})
LLM():New(GetEnv("LLM_MODEL")):Decode("1, 2")
// expect runtime error: LLM:Decode: esperado array de token ids
