// A field keeps the text the program assigned, and a field's value is read
// again and again: a built-in that replaces the text of a string value it is
// handed (SMIMESIGN's error text) changes neither what a record holds nor
// what it gives.
// args: run {file} --db-path {tmp}/t.db
DbCreate("sa1", {{"A1_COD", "C", 6, 0}, {"A1_OBS", "C", 60, 0}})
DbAppend()
cObs := "assigned"
SA1->A1_COD := "000001"
SA1->A1_OBS := cObs
SA1->A1_NOTE := cObs
SMIMESIGN("no/such/cert.pem", "no/such/key.pem", "x", , cObs)
ConOut(cObs)                                  // expect: Certificado não encontrado ou PEM inválido
ConOut(SA1->A1_OBS, SA1->A1_NOTE)             // expect: assigned assigned
RecLock("SA1", .F.)
MsUnlock()
DbSelectArea("SA1")
// Read while the selection is walked, then from the record cache that an
// assignment fills.
cWalked := SA1->A1_OBS
SMIMESIGN("no/such/cert.pem", "no/such/key.pem", "x", , cWalked)
SA1->A1_COD := "000001"
cCached := SA1->A1_OBS
SMIMESIGN("no/such/cert.pem", "no/such/key.pem", "x", , cCached)
ConOut(cWalked, cCached, SA1->A1_OBS)         // expect: assigned assigned assigned
RecLock("SA1", .F.)
MsUnlock()
DbSelectArea("SA1")
ConOut(SA1->A1_OBS)                           // expect: assigned
