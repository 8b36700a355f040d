// INI files: lookups without regard to case, numbers, sections, deleting
// keys and sections, and rewrites that keep every line they do not change.
// env: WORK={tmp}
// env: ZELVO_APPSERVER_INI={tmp}/appserver.ini
Local cDir := GetEnv("WORK"), cIni := cDir + "/app.ini", cText, a
Local LF := Chr(10), CR := Chr(13)

MemoWrite(cIni, ;
    "; top comment" + LF + ;
    "loose text before any header" + LF + ;
    "orphan=1" + LF + ;
    LF + ;
    "[Geral]" + LF + ;
    "Porta=8080" + LF + ;
    "  chave  =  valor com = sinal  " + LF + ;
    "Vazio=" + LF + ;
    "Taxa=1.5" + LF + ;
    "Nota=8080 ; porta" + LF + ;
    "Texto=abc" + LF + ;
    "line without equals" + LF + ;
    "# hash comment" + CR + LF + ;
    "[Outra] ; comentario" + LF + ;
    "dup=first" + LF + ;
    "[GERAL]" + LF + ;
    "Porta=9999" + LF + ;
    "Extra=only here" + LF + ;
    "[]" + LF + ;
    "Sem=secao" + LF)

ConOut(GetPvProfString("GERAL", "porta", "d", cIni))             // expect: 8080
ConOut(GetPvProfString("geral", "PORTA", "d", cIni))             // expect: 8080
ConOut(GetPvProfString("Geral", "chave", "d", cIni))             // expect: valor com = sinal
ConOut(GetPvProfString("Geral", "Vazio", "default", cIni))       // expect: default
ConOut(GetPvProfString("Geral", "Nota", "d", cIni))              // expect: 8080 ; porta
ConOut(GetPvProfString("Geral", "Extra", "not searched", cIni))  // expect: not searched
ConOut(GetPvProfString("Geral", "dup", "header with a comment", cIni))  // expect: first
ConOut(GetPvProfString("Nada", "x", "d", cIni))                  // expect: d
ConOut(GetPvProfString("Geral", "Porta", "d", cDir + "/missing.ini"))  // expect: d
ConOut(GetPvProfString("Geral", "Nada", NIL, cIni))              // expect: Nil
ConOut(GetPvProfString("", "sem", "d", cIni))                    // expect: secao

ConOut(GetPvProfileInt("Geral", "Porta", 0, cIni))               // expect: 8080
ConOut(GetPvProfileInt("Geral", "Taxa", 0, cIni))                // expect: 1.5
ConOut(GetPvProfileInt("Geral", "Texto", 7, cIni))               // expect: 7
ConOut(GetPvProfileInt("Geral", "Nota", 7, cIni))                // expect: 7
ConOut(GetPvProfileInt("Geral", "Nada", "25", cIni))             // expect: 25
ConOut(GetPvProfileInt("Geral", "Nada", , cIni))                 // expect: 0
ConOut(GetPvProfileInt("Geral", "Nada", " 2.5 ", cIni))          // expect: 2.5

a := GetIniSessions(cIni)
ConOut(Len(a), a[1], a[2], "[" + a[3] + "]")                     // expect: 3 Geral GERAL []
ConOut(Len(GetIniSessions(cDir + "/missing.ini")))               // expect: 0

// Deleting a key touches only its line; every other line stays as it was,
// key lines written KEY=value.
ConOut(DeleteKeyIni("geral", "taxa", cIni))                      // expect: .T.
ConOut(DeleteKeyIni("geral", "taxa", cIni))                      // expect: .F.
ConOut(DeleteKeyIni("nada", "taxa", cIni))                       // expect: .F.
cText := MemoRead(cIni)
ConOut(cText == ;
    "; top comment" + LF + ;
    "loose text before any header" + LF + ;
    "orphan=1" + LF + ;
    LF + ;
    "[Geral]" + LF + ;
    "PORTA=8080" + LF + ;
    "CHAVE=valor com = sinal" + LF + ;
    "VAZIO=" + LF + ;
    "NOTA=8080 ; porta" + LF + ;
    "TEXTO=abc" + LF + ;
    "line without equals" + LF + ;
    "# hash comment" + CR + LF + ;
    "[Outra] ; comentario" + LF + ;
    "DUP=first" + LF + ;
    "[GERAL]" + LF + ;
    "PORTA=9999" + LF + ;
    "EXTRA=only here" + LF + ;
    "[]" + LF + ;
    "SEM=secao" + LF)                                            // expect: .T.

// Deleting a section removes every section of that name.
ConOut(DeleteSectionIni("geral", cIni))                          // expect: .T.
ConOut(DeleteSectionIni("geral", cIni))                          // expect: .F.
ConOut(MemoRead(cIni) == ;
    "; top comment" + LF + ;
    "loose text before any header" + LF + ;
    "orphan=1" + LF + ;
    LF + ;
    "[]" + LF + ;
    "SEM=secao" + LF)                                            // expect: .T.
ConOut(DeleteKeyIni("x", "y", cDir + "/missing.ini"), DeleteSectionIni("x", cDir + "/missing.ini"))  // expect: .F. .F.

// The server's configuration: created with the key as written, then
// rewritten with every key upper-cased; new keys go last in ENVIRONMENT.
ConOut(GetSrvProfString("RootPath", "none"))                     // expect: none
ConOut(WriteSrvProfString("RootPath", "/srv"))                   // expect: .T.
ConOut(MemoRead(GetEnv("ZELVO_APPSERVER_INI")) == "[ENVIRONMENT]" + LF + "RootPath=/srv" + LF)  // expect: .T.
ConOut(GetSrvProfString("rootpath", "none"))                     // expect: /srv
ConOut(WriteSrvProfString("Other", "x"))                         // expect: .T.
ConOut(MemoRead(GetEnv("ZELVO_APPSERVER_INI")) == "[ENVIRONMENT]" + LF + "ROOTPATH=/srv" + LF + "OTHER=x" + LF)  // expect: .T.
MemoWrite(GetEnv("ZELVO_APPSERVER_INI"), "[General]" + LF + "a=1" + LF + "[]" + LF + "Fallback=yes" + LF)
ConOut(GetSrvProfString("fallback", "none"))                     // expect: yes
ConOut(WriteSrvProfString("Key", "v"))                           // expect: .T.
ConOut(MemoRead(GetEnv("ZELVO_APPSERVER_INI")) == "[General]" + LF + "A=1" + LF + "[]" + LF + "FALLBACK=yes" + LF + "[ENVIRONMENT]" + LF + "KEY=v" + LF)  // expect: .T.
// No temporary file is left beside the rewritten files.
ConOut(ADir(cDir + "/*", , , , , {}))                       // expect: 4
