// A hash table built from arrays: 200,000 keys put into 16,384 buckets of
// {key, value} pairs, then every key looked up 5 times by scanning its bucket.
User Function Main()
    Local i, j, nRound, k, b, aBuckets := {}, nSum := 0
    For i := 1 To 16384
        AAdd(aBuckets, {})
    Next
    For i := 1 To 200000
        k := (i * 7919) % 1000003
        AAdd(aBuckets[k % 16384 + 1], {k, i})
    Next
    For nRound := 1 To 5
        For i := 1 To 200000
            k := (i * 7919) % 1000003
            b := aBuckets[k % 16384 + 1]
            For j := 1 To Len(b)
                If b[j][1] == k
                    nSum := nSum + b[j][2]
                    Exit
                EndIf
            Next
        Next
    Next
    ConOut(nSum)
Return
