// The HTTP client built-ins where no server answers: missing and malformed
// URLs, schemes other than http and https, certificate arguments, refused
// connections and the setters. Exchanges with real servers are in
// tests/net/http_test.py.
ConOut(FWHTTPGET(), FWHTTPERROR(), FWHTTPSTATUS(), "[" + FWHTTPBODY() + "]")   // expect: 0 URL is required 0 []
ConOut(FWHTTPPOST(), FWHTTPERROR())                  // expect: 0 URL is required
ConOut(FWHTTPGET("http://bad host/"), FWHTTPERROR())   // expect: 0 Failed to create request: parse "http://bad host/": Bad hostname
ConOut(FWHTTPGET("file:///etc/passwd"), FWHTTPERROR())   // expect: 0 Request failed: Get "file:///etc/passwd": unsupported protocol scheme "file"
ConOut(FWHTTPDELETE("ftp://127.0.0.1/x"), FWHTTPERROR())   // expect: 0 Request failed: Delete "ftp://127.0.0.1/x": unsupported protocol scheme "ftp"
ConOut(FWHTTPGET("http://127.0.0.1:1/x"), Left(FWHTTPERROR(), 43))   // expect: 0 Request failed: Get "http://127.0.0.1:1/x":
// A password in the URL is not repeated in the error.
ConOut(At("secret", FWHTTPERROR() + FWHTTPGET("http://user:secret@127.0.0.1:1/")), "user:***@" $ FWHTTPERROR())   // expect: 0 .T.
// The file is read only when both certificate arguments are given.
ConOut(FWHTTPGET("http://127.0.0.1:1/", "no_such.p12", "pw"), FWHTTPERROR())   // expect: 0 Failed to read cert: open no_such.p12: No such file or directory
ConOut(FWHTTPPUT("http://127.0.0.1:1/", "b", "t", Nil, Nil), FWHTTPERROR())   // expect: 0 Failed to read cert: open Nil: No such file or directory
ConOut(FWHTTPGET("http://127.0.0.1:1/", "no_such.p12"), Left(FWHTTPERROR(), 15))   // expect: 0 Request failed:
ConOut(ValType(FWHTTPTIMEOUT()), ValType(FWHTTPTIMEOUT(5)), ValType(FWHTTPHEADER("X-A")), ValType(FWHTTPHEADER("X-A", "1")), ValType(FWHTTPCLEARHEADERS()))   // expect: U U U U U

ConOut(ValType(HTTPGET("")), HTTPGETSTATUS())        // expect: U 0
ConOut(ValType(HTTPGET()), ValType(HTTPCPOST()), ValType(HTTPQUOTE()), ValType(HTTPSQUOTE()))   // expect: U U U U
ConOut(ValType(HTTPGET("file:///etc/passwd")), ValType(HTTPPOST("http://127.0.0.1:1/", "", "x")))   // expect: U U
ConOut(ValType(HTTPSGET("https://127.0.0.1:1/", "C:\certs\c.pem", "k.pem")), ValType(HTTPSGET("https://127.0.0.1:1/", "\\host\c.pem", "k.pem")))   // expect: U U
ConOut(ValType(HTTPSGET("https://127.0.0.1:1/", "no_such.pem", "no_such_key.pem")), HTTPGETSTATUS())   // expect: U 0
ConOut(ValType(HTTPSETPASS("u", "p")), ValType(HTTPSETPASS()), ValType(SETPROXY("proxy", 3128)), ValType(SETPROXY()), ValType(SETNOPROXYFOR("a, b")))   // expect: U U U U U
