// #XTRANSLATE and #TRANSLATE rules rewrite any token of a line, every time it
// appears; #XCOMMAND rules only the start of a line.
#xtranslate ColName  => 1
#xtranslate ColPrice => 2
#translate .Qty => 3
#xtranslate Twice(<x>) => (<x> * 2)
#xcommand SHOW <x> => ConOut(<x>)

User Function Main()
    Local aRow := {"pen", 10, 4}, aRows := {{"ink", 5, 1}}, n := 1
    Local SHOW := "a variable"
    ConOut(aRow[ColName], aRow[ColPrice], aRow[.Qty])   // expect: pen 10 4
    ConOut(aRows[n, .Qty], Twice(aRows[n, ColPrice]))   // expect: 1 10
    SHOW "total: " + cValToChar(aRow[ColPrice] * aRow[.Qty] + Twice(ColPrice))   // expect: total: 44
    ConOut("ColPrice", SHOW)                           // expect: ColPrice a variable
Return
