// XMLC14N: the canonical text of a document, one case per line. Line ends
// and tabs are shown as \n and \t.
Local cDecl := '<?xml version="1.0"?>' + Chr(10)

// Attribute order, quotes and empty elements.
ConOut(XmlC14N("<r b='2' a=" + '"1"' + "><x/><y></y></r>"))        // expect: <r a="1" b="2"><x></x><y></y></r>
// Comments, processing instructions and the DOCTYPE vanish; text outside
// the root element stays.
ConOut(Show(XmlC14N(cDecl + "<!DOCTYPE r><?pi x?><r><!-- c -->t</r>" + Chr(10)))) // expect: \n<r>t</r>\n
// Escaping: attributes and text differ on ">", tabs, line ends and quotes.
ConOut(XmlC14N('<r a="x' + Chr(9) + 'y&quot;>&#10;"/>'))                // expect: <r a="x&#x9;y&quot;>&#xA;"></r>
ConOut(Show(XmlC14N('<r>a > b "c"' + Chr(9) + "&#13;&amp;&lt;&#65;</r>"))) // expect: <r>a &gt; b "c"\t&#xD;&amp;&lt;A</r>
ConOut(XmlC14N("<r><![CDATA[<x> & y]]></r>"))                            // expect: <r>&lt;x&gt; &amp; y</r>
// Line ends in the source become LF.
ConOut(Show(XmlC14N("<r>a" + Chr(13) + Chr(10) + "b" + Chr(13) + "c</r>")))   // expect: <r>a\nb\nc</r>

// Declarations: the default first, then by prefix, whatever the source order.
ConOut(XmlC14N('<r xmlns:p="urn:p" xmlns="urn:d"/>'))                  // expect: <r xmlns="urn:d" xmlns:p="urn:p"></r>
ConOut(XmlC14N('<r xmlns="urn:d" xmlns:p="urn:p"/>'))                  // expect: <r xmlns="urn:d" xmlns:p="urn:p"></r>
// A namespace declared with two prefixes is written with the smaller one.
ConOut(XmlC14N('<q:r xmlns:q="urn:x" xmlns:p="urn:x" q:a="1"/>'))     // expect: <p:r xmlns:p="urn:x" xmlns:q="urn:x" p:a="1"></p:r>
// Attributes sort by namespace, then by local name; unprefixed first.
ConOut(XmlC14N('<r xmlns:b="urn:b" xmlns:a="urn:z" b:x="1" a:y="2" z="3"/>')) // expect: <r xmlns:a="urn:z" xmlns:b="urn:b" z="3" b:x="1" a:y="2"></r>
// Each element writes its own declarations, repeated or not, and none it inherits.
ConOut(XmlC14N('<r xmlns="u"><c xmlns="u"/><d/></r>'))                 // expect: <r xmlns="u"><c xmlns="u"></c><d></d></r>
ConOut(XmlC14N('<p:r xmlns:p="u1"><p:c xmlns:p="u2"/><p:d/></p:r>'))   // expect: <p:r xmlns:p="u1"><p:c xmlns:p="u2"></p:c><p:d></p:d></p:r>
// The prefix xml needs no declaration; an undeclared prefix is dropped.
ConOut(XmlC14N('<r xml:lang="pt"/>'))                                   // expect: <r xml:lang="pt"></r>
ConOut(XmlC14N('<u:r u:a="1"/>'))                                       // expect: <r a="1"></r>

// Two spellings of one document give one canonical text.
ConOut(XmlC14N("<a y='2' x='1'><b/></a>") == XmlC14N('<a x="1" y="2"><b></b><!-- x --></a>')) // expect: .T.

// A declared encoding is read and the canonical text is UTF-8.
ConOut(XmlC14N('<?xml version="1.0" encoding="ISO-8859-1"?><r>' + Decode64("6Q==") + "</r>")) // expect: <r>é</r>

// No element, blank text, reading errors: the empty text.
ConOut("[" + XmlC14N("just text") + "]")                                // expect: []
ConOut("[" + XmlC14N("   ") + "]", "[" + XmlC14N() + "]")               // expect: [] []
ConOut("[" + XmlC14N("<r><x></r>") + "]", "[" + XmlC14N("<r>&nbsp;</r>") + "]") // expect: [] []

Static Function Show(c)
Return StrTran(StrTran(c, Chr(10), "\n"), Chr(9), "\t")
