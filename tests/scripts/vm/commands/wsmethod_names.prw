// The WSMETHOD implementations of one REST service are distinct methods,
// named by verb and name, so none replaces another.
// expect: list
// expect: one 7
// expect: post
WSRESTFUL Orders DESCRIPTION "Orders"
    WSDATA id AS Character OPTIONAL
    WSMETHOD GET DESCRIPTION "List" PATH "/orders"
    WSMETHOD GET one DESCRIPTION "One" PATH "/orders/{id}"
    WSMETHOD POST DESCRIPTION "Add" PATH "/orders"
END WSRESTFUL

WSMETHOD GET WSSERVICE Orders
Return "list"

WSMETHOD GET one PATHPARAM id WSSERVICE Orders
Return "one " + ::id

WSMETHOD POST WSSERVICE Orders
Return "post"

Method New() Class Orders
Return Self

User Function Main()
    Local o := Orders():New()
    o:id := "7"
    ConOut(o:GET())
    ConOut(o:GET_one())
    ConOut(o:POST())
Return
