// XMLFVLDSCH: an XML file against a schema file, one case per line.
Local cDir := "data/xsd/"
Local aValues := { ;
    "int-12", "int-abc", "int-1.5", "byte-1000", "positiveInteger-minus5", "long-overflow", ;
    "decimal-comma", "double-overflow", "float-hex", "boolean-true", "boolean-TRUE", "boolean-yes", ;
    "date-leap", "date-not-leap", "date-short", "dateTime-zone", "dateTime-no-zone", "string-any", ;
    "code-abc", "small-11", "small-x" }
Local i

// All twenty primitive types in one document.
ConOut(XmlFVldSch(cDir + "types_valid.xml", cDir + "types.xsd"))          // expect: .T.

// One value each: no range or sign check for integer types, no facets, no
// test for an element of a named simple type.
For i := 1 To Len(aValues)
    ConOut(aValues[i], XmlFVldSch(cDir + "values/" + aValues[i] + ".xml", cDir + "types.xsd"))
Next
// expect: int-12 .T.
// expect: int-abc .F.
// expect: int-1.5 .F.
// expect: byte-1000 .T.
// expect: positiveInteger-minus5 .T.
// expect: long-overflow .F.
// expect: decimal-comma .F.
// expect: double-overflow .F.
// expect: float-hex .T.
// expect: boolean-true .T.
// expect: boolean-TRUE .F.
// expect: boolean-yes .F.
// expect: date-leap .T.
// expect: date-not-leap .F.
// expect: date-short .F.
// expect: dateTime-zone .T.
// expect: dateTime-no-zone .F.
// expect: string-any .T.
// expect: code-abc .T.
// expect: small-11 .T.
// expect: small-x .F.

// Named complex types and minOccurs: required children must be there, in
// any order; optional and unknown children are accepted.
ConOut(XmlFVldSch(cDir + "order_ok.xml", cDir + "order.xsd"))             // expect: .T.
ConOut(XmlFVldSch(cDir + "order_with_note.xml", cDir + "order.xsd"))      // expect: .T.
ConOut(XmlFVldSch(cDir + "order_missing_id.xml", cDir + "order.xsd"))     // expect: .F.
ConOut(XmlFVldSch(cDir + "order_missing_item.xml", cDir + "order.xsd"))   // expect: .F.
ConOut(XmlFVldSch(cDir + "order_item_missing_price.xml", cDir + "order.xsd")) // expect: .F.
ConOut(XmlFVldSch(cDir + "order_bad_price.xml", cDir + "order.xsd"))      // expect: .F.
// A root no top-level element declares passes.
ConOut(XmlFVldSch(cDir + "invoice.xml", cDir + "order.xsd"))              // expect: .T.

// A recursive type: checked as deep as the document goes.
ConOut(XmlFVldSch(cDir + "tree_ok.xml", cDir + "tree.xsd"))               // expect: .T.
ConOut(XmlFVldSch(cDir + "tree_bad_deep.xml", cDir + "tree.xsd"))         // expect: .F.
ConOut(XmlFVldSch(cDir + "tree_missing_value.xml", cDir + "tree.xsd"))    // expect: .F.

// A schema whose root is not schema passes any well-formed document; so do
// the arguments swapped.
ConOut(XmlFVldSch(cDir + "order_missing_id.xml", cDir + "notschema.xsd")) // expect: .T.
ConOut(XmlFVldSch(cDir + "order.xsd", cDir + "order_missing_id.xml"))     // expect: .T.

// Paths are trimmed of blanks; empty or missing paths and broken files fail.
ConOut(XmlFVldSch("  " + cDir + "order_ok.xml ", " " + cDir + "order.xsd")) // expect: .T.
ConOut(XmlFVldSch(cDir + "broken.xml", cDir + "order.xsd"))               // expect: .F.
ConOut(XmlFVldSch(cDir + "order_ok.xml", cDir + "broken.xml"))            // expect: .F.
ConOut(XmlFVldSch(cDir + "missing.xml", cDir + "order.xsd"))              // expect: .F.
ConOut(XmlFVldSch(cDir + "order_ok.xml", ""), XmlFVldSch(), XmlFVldSch(cDir + "order_ok.xml")) // expect: .F. .F. .F.
