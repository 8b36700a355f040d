// Objects through getters and setters: 500 accounts in an array, each
// visited 4,000 times; a deposit through a setter that reads the balance
// with a getter, and a counter bumped inside a method (::nOps := ::nOps + 1).
Class Account
    Data nBalance
    Data nOps
    Method New(nStart) Constructor
    Method GetBalance()
    Method SetBalance(nValue)
    Method Deposit(nAmount)
EndClass

Method New(nStart) Class Account
    ::nBalance := nStart
    ::nOps := 0
Return Self

Method GetBalance() Class Account
Return ::nBalance

Method SetBalance(nValue) Class Account
    ::nBalance := nValue
Return Nil

Method Deposit(nAmount) Class Account
    ::nOps := ::nOps + 1
    ::SetBalance(::GetBalance() + nAmount)
Return Nil

User Function Main()
    Local aAccounts := {}, oAcc, i, nRound, nSum := 0
    For i := 1 To 500
        AAdd(aAccounts, Account():New(i % 13))
    Next
    For nRound := 1 To 4000
        For i := 1 To Len(aAccounts)
            oAcc := aAccounts[i]
            oAcc:Deposit((i + nRound) % 7)
            If oAcc:GetBalance() > 1000
                oAcc:SetBalance(oAcc:GetBalance() % 1000)
            EndIf
        Next
    Next
    For i := 1 To Len(aAccounts)
        nSum := nSum + aAccounts[i]:GetBalance() + aAccounts[i]:nOps
    Next
    ConOut(nSum)
Return
