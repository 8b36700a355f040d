// A SOAP service with a structure and a client stub passes the check.
// args: check {file}
// expect: OK: syntax check passed
#include "apwebsrv.ch"

WSSTRUCT CustomerData
    WSDATA Code    AS String
    WSDATA Name    AS String
    WSDATA Phones  AS Array Of String OPTIONAL
ENDWSSTRUCT

WSSERVICE CustomerService DESCRIPTION "Customer lookups" NAMESPACE "http://example.com/customers"
    WSDATA cCode    AS String
    WSDATA oCust    AS CustomerData
    WSMETHOD GetCustomer DESCRIPTION "Reads one customer"
ENDWSSERVICE

WSMETHOD GetCustomer WSRECEIVE cCode WSSEND oCust WSSERVICE CustomerService
    ::oCust := WSClassNew("CustomerData")
    ::oCust:Code := ::cCode
    ::oCust:Name := "ACME"
    ::oCust:Phones := {"555-0100"}
Return .T.

WSCLIENT WSCustomerService
    WSMETHOD NEW
    WSMETHOD GetCustomer
    WSDATA _URL AS String
    WSDATA cCode AS String
END WSCLIENT

WSMETHOD NEW WSCLIENT WSCustomerService
    ::_URL := "http://localhost/ws/CUSTOMERSERVICE.apw"
Return Self
