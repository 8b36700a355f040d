// XMLPARSER: the object tree of a document, one case per line.
Local o

// Repeated names share ARRAYNODES and get no property; own text is trimmed.
o := XmlParser("<a><b>1</b><b>2</b><c> x </c></a>")
ConOut(ValType(o), o:_A:REALNAME, o:_A:TYPE, "[" + o:_A:TEXT + "]")        // expect: O a ELEMENT []
ConOut(o:_A:_C:TEXT, ValType(o:_A:_B), Len(o:_A:ARRAYNODES))                // expect: x U 2
ConOut(o:_A:ARRAYNODES[1]:TEXT, o:_A:ARRAYNODES[2]:TEXT)                    // expect: 1 2

// Children of different repeated names share the one array, in document order.
o := XmlParser("<r><b>1</b><c>2</c><b>3</b><c>4</c><d>5</d></r>")
ConOut(o:_R:ARRAYNODES[1]:REALNAME + o:_R:ARRAYNODES[2]:REALNAME + o:_R:ARRAYNODES[3]:REALNAME + o:_R:ARRAYNODES[4]:REALNAME, o:_R:_D:TEXT) // expect: bcbc 5

// Attributes, comments and processing instructions leave nothing behind.
o := XmlParser('<a id="1"><!-- c --><?p x?>x</a>')
ConOut(o:_A:TEXT, ValType(o:_A:_ID), ValType(o:_A:ID))                     // expect: x U U

// Own text joins the pieces around child elements.
ConOut(XmlParser("<a>one<b/>two</a>"):_A:TEXT)                              // expect: onetwo
ConOut(XmlParser("<a> <![CDATA[<b> & c]]> &amp;&#65;</a>"):_A:TEXT)         // expect: <b> & c &A

// Names: prefixes go, other characters become the replacement.
o := XmlParser('<p:a xmlns:p="urn:p"><nfe-Proc><ação>z</ação></nfe-Proc></p:a>')
ConOut(o:_A:REALNAME, o:_A:_NFE_PROC:_A__O:TEXT, o:_A:_NFE_PROC:_A__O:REALNAME) // expect: a z ação
o := XmlParser('<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe"><NFe><infNFe Id="NFe1"><ide><cUF>35</cUF></ide></infNFe></NFe></nfeProc>')
ConOut(o:_NFEPROC:_NFE:_INFNFE:_IDE:_CUF:TEXT)                              // expect: 35

// The replacement: "_" by default, none, or the text of Nil.
ConOut(XmlParser("<a/>"):_A:REALNAME)                                       // expect: a
ConOut(XmlParser("<a-b/>", ""):AB:REALNAME)                                 // expect: a-b
ConOut(XmlParser("<a/>", Nil):NILA:REALNAME)                                // expect: a
ConOut(XmlParser("<a-b/>", "x", "ignored"):XAXB:REALNAME)                   // expect: a-b

// With no replacement, children named text and type take those properties.
o := XmlParser("<r>own<text>t</text><type>y</type></r>", "")
ConOut(ValType(o:R:TEXT), o:R:TEXT:TEXT, o:R:TYPE:TEXT)                     // expect: O t y

// Only the first top-level element is read.
o := XmlParser("<a/><b/>")
ConOut(o:_A:REALNAME, ValType(o:_B))                                        // expect: a U
ConOut(ValType(XmlParser("<a/>trailing <broken")))                          // expect: O

// Nesting: 256 levels are read, deeper documents answer Nil.
ConOut(ValType(XmlParser(Replicate("<a>", 256) + Replicate("</a>", 256))))  // expect: O
ConOut(ValType(XmlParser(Replicate("<a>", 257) + Replicate("</a>", 257))))  // expect: U
ConOut(ValType(XmlParser(Replicate("<a>", 100000))))                        // expect: U
