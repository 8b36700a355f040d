// NEW of a missing file ends the run with the operating system's error.
LLM():New("/nonexistent/model.gguf")
// expect runtime error: LLM:New: open /nonexistent/model.gguf: No such file or directory
