// Bodies as arrays of fields: five bodies {x, y, z, vx, vy, vz, mass}
// moved 150,000 steps, each field updated in place as aBody[i][4].
#define SOLAR_MASS  (4 * 3.141592653589793 * 3.141592653589793)
#define DAYS        365.24

Static Function Bodies()
    Local aBodies := {}
    AAdd(aBodies, {0, 0, 0, 0, 0, 0, SOLAR_MASS})
    AAdd(aBodies, {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01, ;
        1.66007664274403694e-03 * DAYS, 7.69901118419740425e-03 * DAYS, -6.90460016972063023e-05 * DAYS, ;
        9.54791938424326609e-04 * SOLAR_MASS})
    AAdd(aBodies, {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01, ;
        -2.76742510726862411e-03 * DAYS, 4.99852801234917238e-03 * DAYS, 2.30417297573763929e-05 * DAYS, ;
        2.85885980666130812e-04 * SOLAR_MASS})
    AAdd(aBodies, {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01, ;
        2.96460137564761618e-03 * DAYS, 2.37847173959480950e-03 * DAYS, -2.96589568540237556e-05 * DAYS, ;
        4.36624404335156298e-05 * SOLAR_MASS})
    AAdd(aBodies, {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01, ;
        2.68067772490389322e-03 * DAYS, 1.62824170038242295e-03 * DAYS, -9.51592254519715870e-05 * DAYS, ;
        5.15138902046611451e-05 * SOLAR_MASS})
Return aBodies

Static Function Advance(aBodies, nDt)
    Local i, j, aI, aJ, nDx, nDy, nDz, nDist2, nMag, nN := Len(aBodies)
    For i := 1 To nN
        aI := aBodies[i]
        For j := i + 1 To nN
            aJ := aBodies[j]
            nDx := aI[1] - aJ[1]
            nDy := aI[2] - aJ[2]
            nDz := aI[3] - aJ[3]
            nDist2 := nDx * nDx + nDy * nDy + nDz * nDz
            nMag := nDt / (nDist2 * Sqrt(nDist2))
            aI[4] := aI[4] - nDx * aJ[7] * nMag
            aI[5] := aI[5] - nDy * aJ[7] * nMag
            aI[6] := aI[6] - nDz * aJ[7] * nMag
            aJ[4] := aJ[4] + nDx * aI[7] * nMag
            aJ[5] := aJ[5] + nDy * aI[7] * nMag
            aJ[6] := aJ[6] + nDz * aI[7] * nMag
        Next
    Next
    For i := 1 To nN
        aI := aBodies[i]
        aI[1] := aI[1] + nDt * aI[4]
        aI[2] := aI[2] + nDt * aI[5]
        aI[3] := aI[3] + nDt * aI[6]
    Next
Return Nil

Static Function Energy(aBodies)
    Local i, j, aI, aJ, nDx, nDy, nDz, nE := 0, nN := Len(aBodies)
    For i := 1 To nN
        aI := aBodies[i]
        nE := nE + 0.5 * aI[7] * (aI[4] * aI[4] + aI[5] * aI[5] + aI[6] * aI[6])
        For j := i + 1 To nN
            aJ := aBodies[j]
            nDx := aI[1] - aJ[1]
            nDy := aI[2] - aJ[2]
            nDz := aI[3] - aJ[3]
            nE := nE - (aI[7] * aJ[7]) / Sqrt(nDx * nDx + nDy * nDy + nDz * nDz)
        Next
    Next
Return nE

User Function Main()
    Local aBodies := Bodies(), i, nPx := 0, nPy := 0, nPz := 0
    For i := 1 To Len(aBodies)
        nPx := nPx + aBodies[i][4] * aBodies[i][7]
        nPy := nPy + aBodies[i][5] * aBodies[i][7]
        nPz := nPz + aBodies[i][6] * aBodies[i][7]
    Next
    aBodies[1][4] := -nPx / SOLAR_MASS
    aBodies[1][5] := -nPy / SOLAR_MASS
    aBodies[1][6] := -nPz / SOLAR_MASS
    For i := 1 To 150000
        Advance(aBodies, 0.01)
    Next
    ConOut(Int(-Energy(aBodies) * 1000000000))
Return
