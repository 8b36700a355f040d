// RDD names: a default shared by RDDSETDEFAULT and DBSETDRIVER, and the
// driver an alias was opened with.
// env: ZELVO_DB={tmp}/t.db
User Function Main()
    ConOut("[" + RddName() + "]")                                           // expect: []
    ConOut(RddSetDefault("topconn"), RddSetDefault(), RddSetDefault("XYZ"))  // expect: DBFCDX TOPCONN TOPCONN
    ConOut(DbSetDriver(" dbfcdxads "), RddSetDefault(Nil), DbSetDriver())    // expect: TOPCONN DBFCDXADS DBFCDXADS
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    ConOut(RddName())                                                       // expect: DBFCDXADS
    DbUseArea(.T., " odd ", "SA1", "ODDA")
    ConOut(RddName())                                                       // expect: ODD
    ConOut(GetDbExtension(), RealRdd())                                     // expect: .dbf SQLITE
    DbCloseAll()
    ConOut("[" + RddName() + "]", RddSetDefault())                           // expect: [] DBFCDXADS
Return
