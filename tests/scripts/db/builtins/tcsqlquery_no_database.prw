// args: run {file} --db-path /proc/no-such-folder/t.db
// expect runtime error: TCSqlQuery: nenhum banco de dados conectado
User Function Main()
    TCSqlQuery("SELECT 1")
Return
