// MSGETARRAY needs the cell and the result.
MsGetArray("A1")
// expect runtime error: MsGetArray: parâmetros insuficientes (Cell e ExecuteFunction são obrigatórios)
