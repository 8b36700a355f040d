// Makes the products table of the scale benchmark (bench/db/scale.py):
// ROWS records made with DBCREATE and one INSERT ... SELECT, codes in a
// scattered order, and the order by branch and code (ORDCREATE), whose
// index stays in the database.
User Function Main()
    Local nRows := Val(GetEnv("ROWS"))
    DbCreate("SB1", {{"B1_FILIAL", "C", 2, 0}, {"B1_COD", "C", 15, 0}, {"B1_DESC", "C", 30, 0}, ;
                     {"B1_TIPO", "C", 2, 0}, {"B1_UM", "C", 2, 0}, {"B1_PRV1", "N", 12, 2}, {"B1_DATREF", "D", 8, 0}})
    TCSqlExec("INSERT INTO SB1 (B1_FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_PRV1, B1_DATREF) " + ;
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + cValToChar(nRows) + ") " + ;
              "SELECT '01', printf('P%08d', (i * 7919) % " + cValToChar(nRows) + "), " + ;
              "'PRODUTO ' || i, 'PA', 'UN', (i % 1000) + 0.5, '20240115' FROM n")
    DbSelectArea("SB1")
    OrdCreate("SB1", "SB11", "B1_FILIAL+B1_COD")
    ConOut("rows", RecCount())
Return
