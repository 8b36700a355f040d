// A ledger in a hash map: each posting's account code is built from its
// branch and number with + and StrZero, the account is found with HMGet (a
// new one goes in with HMSet) and its balance and count move; the accounts
// are then listed and totalled.
User Function Main()
    Local oLedger := HMNew(), aFound := {}, aAccounts := {}, aAccount
    Local aBranches := {"SP", "RJ", "MG", "RS", "PR", "BA"}
    Local nPost, cCode, nAmount, i, nBalance := 0, nOpen := 0, nPosts := 0
    For nPost := 1 To 600000
        cCode := aBranches[nPost % 6 + 1] + "-" + StrZero((nPost * 7919) % 4999, 6)
        nAmount := ((nPost * 37) % 2000 - 1000) / 4
        If HMGet(oLedger, cCode, @aFound)
            aAccount := aFound[1]
            aAccount[2] += nAmount
            aAccount[3]++
        Else
            HMSet(oLedger, cCode, {cCode, nAmount, 1})
        EndIf
    Next
    HMList(oLedger, @aAccounts)
    For i := 1 To Len(aAccounts)
        nBalance += aAccounts[i][2]
        nPosts += aAccounts[i][3]
        If aAccounts[i][2] > 0
            nOpen++
        EndIf
    Next
    ConOut(Len(aAccounts), nOpen, nPosts, nBalance, aAccounts[1][1], aAccounts[Len(aAccounts)][1])
Return
