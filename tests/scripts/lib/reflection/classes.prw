// The class-reflection built-ins on program classes: declared DATA and
// METHOD, and the walk through parents, which a class may name in any
// letter case.
// expect: Person [] []
// expect: .F. .F. .T. .T. .T. .F.
// expect: .T. .T. .F. .T.
// expect: .F. .T. .T. .T.
// expect: .T. .T. .T. .F. .F. .T. .T. .F.
// expect: {{cName, Ann, 1}, {nAge, 0, 1}}
// expect: {{cName, Ann, 1, Person}, {nAge, 0, 1, Person}}
// expect: {{nSalary, Nil, 1, Employee}, {cName, Bob, 1, Person}, {nAge, 0, 1, Person}}
// expect: {{New, {self, cName}}, {Show, {self}}}
// expect: {{Pay, {self, nAmount, cWhy}, Employee}, {New, {self, cName}, Person}, {Show, {self}, Person}}
// expect: {{Boss, {self}, Manager}, {cName, Nil, 1, Person}}
Class Person
    Data nAge As Numeric
    Data cName
    Method New(cName)
    Method Show()
EndClass

Class Employee From Person
    Data nSalary
    Method Pay(nAmount, cWhy)
EndClass

// The parent named in another letter case than its declaration.
Class Manager From employee
EndClass

Class MYCLASS
EndClass

Method New(cName) Class Person
    ::cName := cName
Return Self

Method Show() Class Person
Return ::cName

Method Pay(nAmount, cWhy) Class Employee
Return nAmount

Method Boss() Class Manager
Return Nil

User Function Main()
    Local o := Person():New("Ann")
    Local e := Employee()
    Local m := Manager()
    e:cName := "Bob"
    ConOut(GetClassName(o), "[" + GetClassName(5) + "]", "[" + GetClassName() + "]")
    // Program classes are kept under their declared names.
    ConOut(FindClass("Person"), FindClass("PERSON"), FindClass("MYCLASS"), FindClass("MyClass"), ;
           FindClass("errorclass"), FindClass(5))
    ConOut(AttIsMemberOf(o, "CNAME"), AttIsMemberOf(o, "cname"), AttIsMemberOf(o, "nSalary"), ;
           AttIsMemberOf(o, "cName", "yes"))
    ConOut(AttIsMemberOf(e, "cName"), AttIsMemberOf(e, "cName", .T.), AttIsMemberOf(e, "nSalary"), ;
           AttIsMemberOf(m, "nAge", .T.))
    ConOut(MethIsMemberOf(o, "Show"), MethIsMemberOf(o, "SHOW"), MethIsMemberOf(o, "show"), ;
           MethIsMemberOf(o, "Pay"), MethIsMemberOf(e, "Show"), MethIsMemberOf(e, "show", .T.), ;
           MethIsMemberOf(m, "new", .T.), MethIsMemberOf(m, "new", 1))
    ConOut(ClassDataArr(o))
    ConOut(ClassDataArr(o, .T.))
    ConOut(ClassDataArr(e, .T.))
    ConOut(ClassMethArr(o))
    ConOut(ClassMethArr(e, .T.))
    ConOut({ClassMethArr(m, .T.)[1], ClassDataArr(m, .T.)[2]})
Return
