// FWGridProcess on four threads, twenty times: every worker reads the same
// array and adds its result to another shared by all of them; each run
// counts every unit and sums exactly.
// expect: 20 runs, 20 units each, sums exact: .T.
User Function Main()
    Local aData := {}, aOut, oGrid, i, nRun, nSum
    Local lExact := .T.
    For i := 1 To 2000
        AAdd(aData, i)
    Next
    For nRun := 1 To 20
        aOut := {}
        oGrid := FWGridProcess():New("GRADE", "Grade", "Somas", {|lEnd| Reparte(oGrid, aData, aOut)}, "", ;
            "U_GridSum", .F.)
        oGrid:SetThreadGrid(4)
        oGrid:Activate()
        nSum := 0
        AEval(aOut, {|x| nSum += x})
        If Len(aOut) != 20 .Or. nSum != 20 * 2001000 + 210
            lExact := .F.
            ConOut("run " + cValToChar(nRun) + ": " + cValToChar(Len(aOut)) + " units, sum " + cValToChar(nSum))
        EndIf
    Next
    ConOut("20 runs, 20 units each, sums exact: " + cValToChar(lExact))
Return

Static Function Reparte(oGrid, aData, aOut)
    Local i
    For i := 1 To 20
        oGrid:CallExecute(i, aData, aOut)
    Next
Return

User Function GridSum(nUnit, aData, aOut)
    Local nSum := 0, i, c
    For i := 1 To Len(aData)
        nSum += aData[i]
        c := "parcela-" + "x"
    Next
    AAdd(aOut, nSum + nUnit)
Return nSum
