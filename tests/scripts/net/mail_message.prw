// TMailMessage without a server: the setters, the checks SEND makes before
// it connects (a header text holding CR or LF never leaves), a refused
// connection, and the mail-object registry. Exchanges with real SMTP
// servers are in tests/net/smtp_test.py.
// expect runtime error: TMailMessage: método desconhecido SETCC
oMail := TMailMessage():New()
ConOut(GetClassName(oMail), ValType(oMail:SetServer("127.0.0.1", 1)), ValType(oMail:SetFrom("a@x.test")), ValType(oMail:SetSubject("s")), ValType(oMail:SetBody("b")), ValType(oMail:SetAuth("u", "p")))   // expect: TMailMessage U U U U U
oAlso := tmailmessage():new()
ConOut(GetClassName(oAlso))                          // expect: TMailMessage
TRY
  oAlso:Send()
CATCH oErr
  ConOut(oErr:Description)                           // expect: TMailMessage:Send: chame SetServer() primeiro
ENDTRY
oAlso:SetServer("127.0.0.1")
oAlso:AddTo("b@x.test")
TRY
  oAlso:Send()
CATCH oErr
  ConOut(oErr:Description)                           // expect: TMailMessage:Send: chame SetFrom() e AddTo() primeiro
ENDTRY
TRY
  oMail:Send()
CATCH oErr
  ConOut(oErr:Description)                           // expect: TMailMessage:Send: chame SetFrom() e AddTo() primeiro
ENDTRY
oMail:AddTo("b@x.test")
oMail:SetSubject("Hi" + Chr(13) + Chr(10) + "Bcc: c@x.test")
TRY
  oMail:Send()
CATCH oErr
  ConOut(oErr:Description)                           // expect: TMailMessage:Send: smtp: A line must not contain CR or LF
ENDTRY
oMail:SetSubject("Hi")
TRY
  oMail:Send()
CATCH oErr
  ConOut(oErr:Description)                           // expect: TMailMessage:Send: dial tcp 127.0.0.1:1: connect: connection refused
ENDTRY

ConOut(ValType(SETMAILOBJ("main", oMail)), GETMAILOBJ("main") == oMail, ValType(GETMAILOBJ("Main")), ValType(GETMAILOBJ("other")))   // expect: U .T. U U
GETMAILOBJ("main"):SetSubject("changed through the registry")
SETMAILOBJ("n", 42)
SETMAILOBJ()
ConOut(GETMAILOBJ("n"), ValType(GETMAILOBJ()))       // expect: 42 U
SETMAILOBJ("n", Nil)
SETMAILOBJ("main")
ConOut(ValType(GETMAILOBJ("n")), ValType(GETMAILOBJ("main")))   // expect: U U
oMail:SetCc("c@x.test")
ConOut("not reached")
