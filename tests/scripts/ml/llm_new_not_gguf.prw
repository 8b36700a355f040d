// A file that is no GGUF file is refused with its name (scripts run in
// their own folder).
LLM():New("llm_new_not_gguf.prw")
// expect runtime error: LLM:New: gguf: magic inválido em llm_new_not_gguf.prw
