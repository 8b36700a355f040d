// Two implementations of one REST verb of a service would replace each
// other: the second is an error at its WSMETHOD.
// args: check {file}
// expect error line 14
WSRESTFUL Orders DESCRIPTION "Orders"
    WSMETHOD GET DESCRIPTION "List" PATH "/orders"
    WSMETHOD GET one DESCRIPTION "One" PATH "/orders/{id}"
END WSRESTFUL

WSMETHOD GET WSSERVICE Orders
Return .T.
WSMETHOD GET one PATHPARAM id WSSERVICE Orders
Return .T.
WSMETHOD Get WSSERVICE orders
Return .F.
