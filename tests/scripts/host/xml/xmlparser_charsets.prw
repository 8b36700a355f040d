// XMLPARSERFILE over documents in several character sets: the text and its
// length in bytes of UTF-8.
Local aFiles := { ;
    "utf8.xml", "utf8_bom.xml", ;
    "iso-8859-1.xml", "latin1.xml", "windows-1252.xml", "us-ascii.xml", ;
    "unknown-label.xml", "shift_jis.xml", "utf16le.xml", "utf16be.xml" }
Local i, o

For i := 1 To Len(aFiles)
    o := XmlParserFile("data/charsets/" + aFiles[i])
    If o == Nil
        ConOut(aFiles[i], "Nil")
    ElseIf aFiles[i] == "unknown-label.xml"
        // Read as true Latin-1: the byte 80 is U+0080, a control character.
        ConOut(aFiles[i], Left(o:_A:TEXT, 2), Len(o:_A:TEXT))
    Else
        ConOut(aFiles[i], o:_A:TEXT, Len(o:_A:TEXT))
    EndIf
Next
// expect: utf8.xml ação € 10
// expect: utf8_bom.xml ação 6
// expect: iso-8859-1.xml é€ 5
// expect: latin1.xml çã“” 10
// expect: windows-1252.xml € – 7
// expect: us-ascii.xml é 2
// expect: unknown-label.xml é 4
// expect: shift_jis.xml あ 3
// expect: utf16le.xml ação € 10
// expect: utf16be.xml ação € 10
