// A DO WHILE loop that keeps its own counter, written the way programs often
// write a loop whose end is not known at its start: 20 million steps.
User Function Main()
    Local i := 1, nSum := 0, nLast := 20000000
    Do While i <= nLast
        nSum += i % 7
        i++
    EndDo
    ConOut(nSum)
Return
