// XMLPARSER and XMLPARSERFILE answer Nil for every failure, never an error.
Local aBroken := { ;
    "", ;
    "   ", ;
    "just text", ;
    "<!-- only a comment -->", ;
    "<a>", ;
    "<a></b>", ;
    "<a>&nbsp;</a>", ;
    "<a x=1/>", ;
    '<a x="1" x="2"/>', ;
    "<a>" + Chr(1) + "</a>", ;
    '<?xml version="1.1"?><a/>', ;
    '<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>' ;
}
Local i, cOut := ""

For i := 1 To Len(aBroken)
    cOut += ValType(XmlParser(aBroken[i]))
Next
ConOut(cOut)                                                          // expect: UUUUUUUUUUUU

// Entities declared in the DOCTYPE are never expanded: no expansion bomb.
ConOut(ValType(XmlParser('<!DOCTYPE a [<!ENTITY a "x"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]><a>&c;</a>'))) // expect: U

// A non-text argument is read as its text.
ConOut(ValType(XmlParser(123)), ValType(XmlParser(Nil)), ValType(XmlParser()))   // expect: U U U

// Files: blank or missing paths, folders and broken files.
ConOut(ValType(XmlParserFile("")), ValType(XmlParserFile("   ")))                // expect: U U
ConOut(ValType(XmlParserFile("data/no-such-file.xml")), ValType(XmlParserFile("data")))  // expect: U U
ConOut(ValType(XmlParserFile("data/xsd/broken.xml")))                           // expect: U
ConOut(XmlParserFile("  data/charsets/utf8.xml  "):_A:TEXT)                     // expect: ação €
