// Views with their metadata, copies of views into tables, renames, and the
// refusal of views that would combine tables without a join condition.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local a := {}
    ConOut(TCViewOne("VW1", "T"), TCSqlError(), Len(TCHasView("T")), TCIsView("VW1"))  // expect: .F. TCViewOne - no connection 0 .F.
    TCLink()
    TCSqlToArr("CREATE TABLE T (ID INTEGER, NAME TEXT)", a)
    TCSqlToArr("CREATE TABLE B (ID INTEGER, CITY TEXT)", a)
    TCDBInsert("T", "ID,NAME", {{1, "ana"}, {2, "bia"}})

    ConOut(TCViewOne("VW1", "t"), TCViewOne("VW1", "T"), TCSqlError())      // expect: .T. .F. TCViewOne: object already exists: VW1
    ConOut(TCIsView("vw1"), TCHasView("t")[1], TCViewStruct("VW1"), TCIsView("T"))  // expect: .T. VW1 .T. .F.
    ConOut(TCViewOne("VW2", "VW1"), TCSqlError())                           // expect: .F. TCViewOne: table not found: VW1
    ConOut(TCViewOne("V X", "T"), TCSqlError())                             // expect: .F. TCViewOne: invalid name
    ConOut(Len(TCGenQry(, , "SELECT * FROM VW1")))                          // expect: 2

    // Field lists: pairs of table and field, from one table.
    ConOut(TCViewMulti("VM", "T", "T,ID,T,NAME"), TCHasView("T")[1], TCHasView("T")[2])  // expect: .T. VM VW1
    ConOut(TCGenQry(, , "SELECT NAME FROM VM ORDER BY ID")[2][1])          // expect: bia
    ConOut(TCViewMulti("VM2", "T", "T,ID,B"), TCSqlError())                 // expect: .F. TCViewMulti: invalid cStruct
    ConOut(TCViewMulti("VM2", "T", "T,ID,B,ID"), TCSqlError())              // expect: .F. TCViewMulti: duplicated field: ID
    ConOut(TCViewMulti("VM2", "T", "T,ID,X,NAME"), TCSqlError())            // expect: .F. TCViewMulti: table not found: X
    ConOut(TCViewMulti("VM2", "T", "T,I D,B,CITY"), TCSqlError())           // expect: .F. TCViewMulti: invalid table/field name
    ConOut(TCViewMulti("VM2", "T", "T,ID,B,CITY"), TCSqlError(), TCIsView("VM2"))  // expect: .F. TCViewMulti: no join condition for tables: B, T .F.

    // Copies, renames and views without metadata.
    ConOut(TCView2DB("VW1", "T2"), TCView2DB("VW1", "T2"), TCSqlError())   // expect: .T. .F. TCView2DB: table already exists: T2
    ConOut(TCView2DB("T", "T3"), TCSqlError(), Len(TCGenQry(, , "SELECT * FROM T2")))  // expect: .F. TCView2DB: view not found: T 2
    // A rename makes the view again under the new name; the metadata moves.
    ConOut(TCViewRen("VW1", "VW9"), TCIsView("VW1"), TCIsView("VW9"), TCViewStruct("VW9"), TCHasView("T")[2])  // expect: .T. .F. .T. .T. VW9
    ConOut(TCViewRen("VW9", "T2"), TCSqlError(), TCIsView("VW9"))          // expect: .F. table T2 already exists .T.
    ConOut(TCViewRen("T", "T4"), TCSqlError())                              // expect: .F. TCViewRen: view not found: T
    TCSqlToArr('CREATE VIEW "RAW"AS SELECT ID AS A FROM T', a)
    ConOut(TCViewStruct("RAW"), TCSqlError(), TCIsView("RAW"))              // expect: .F. TCViewStruct: view not found: RAW .T.
    ConOut(TCViewRen("raw", "RAW2"), TCGenQry(, , "SELECT A FROM RAW2 ORDER BY A")[2][1])  // expect: .T. 2
    TCSqlToArr("CREATE VIEW [RAW3] (B) AS SELECT ID FROM T", a)
    ConOut(TCViewRen("RAW3", "RAW4"), TCGenQry(, , "SELECT B FROM RAW4 ORDER BY B")[2][1])  // expect: .T. 2
    ConOut(TCDelFile("VW9"), Len(TCHasView("T")), TCHasView("T")[1], TCIsView("VW9"))  // expect: .T. 1 VM .F.
    TCQuit()
Return
