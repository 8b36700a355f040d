// XMLC14NFILE: the canonical text of a file. The path is trimmed of blanks
// and used with its letter case: Case.xml and case.xml are two files.
ConOut(StrTran(XmlC14NFile("data/c14n/Case.xml"), Chr(10), "\n"))     // expect: \n<doc a="1" b="2"><x></x></doc>\n
ConOut(XmlC14NFile("  data/c14n/case.xml "))                           // expect: <lower></lower>
ConOut(XmlC14NFile("data/charsets/iso-8859-1.xml") == Chr(10) + "<a>é€</a>" + Chr(10)) // expect: .T.

// Unreadable and broken files, blank paths: the empty text.
ConOut("[" + XmlC14NFile("data/c14n/missing.xml") + "]")               // expect: []
ConOut("[" + XmlC14NFile("data/c14n") + "]")                           // expect: []
ConOut("[" + XmlC14NFile("data/xsd/broken.xml") + "]")                 // expect: []
ConOut("[" + XmlC14NFile("  ") + "]", "[" + XmlC14NFile() + "]")       // expect: [] []
// Only a drive letter with a backslash is refused; with a slash it is a path.
ConOut("[" + XmlC14NFile("c:/data/c14n/Case.xml") + "]")               // expect: []
