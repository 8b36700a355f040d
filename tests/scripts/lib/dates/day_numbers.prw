// Day numbers counted from 1899-12-30, by date arithmetic on dates made from
// text: the difference in days, and the day that a number of days names.
User Function Main()
    Local dBase := CToD("30/12/1899")
    ConOut(CToD("30/12/1899") - dBase)   // expect: 0
    ConOut(CToD("31/12/1899") - dBase)   // expect: 1
    ConOut(CToD("01/01/1900") - dBase)   // expect: 2
    ConOut(CToD("28/02/1900") - dBase)   // expect: 60
    ConOut(CToD("01/03/1900") - dBase)   // expect: 61
    ConOut(CToD("01/01/1970") - dBase)   // expect: 25569
    ConOut(CToD("29/02/2000") - dBase)   // expect: 36585
    ConOut(CToD("31/01/2024") - dBase)   // expect: 45322
    ConOut(CToD("29/02/2024") - dBase)   // expect: 45351
    ConOut(CToD("31/12/9999") - dBase)   // expect: 2958465
    ConOut(CToD("01/01/0001") - dBase)   // expect: -693593
    ConOut(CToD("15/10/1582") - CToD("04/10/1582"))  // expect: 11
    ConOut(DToS(dBase + 45322))          // expect: 20240131
    ConOut(DToS(dBase + 61))             // expect: 19000301
    ConOut(DToS(dBase - 1))              // expect: 18991229
    ConOut(DToS(dBase + 36525))          // expect: 19991231
    ConOut(DToC(SToD("20240228") + 1))   // expect: 29/02/2024
    ConOut(DToC(SToD("20230228") + 1))   // expect: 01/03/2023
Return
