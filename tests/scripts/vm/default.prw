// DEFAULT assigns only to a variable that holds Nil.
// expect: given 5
// expect: fallback 1
User Function Main()
    Show("given", 5)
    Show()
Return

Static Function Show(cName, nValue)
    Default cName := "fallback", nValue := 1
    ConOut(cName + " " + nValue)
Return
