// A name between single quotes is included like one between double quotes
// (here from the script's own folder); a missing one is skipped silently.
#include 'include_single_quotes.ch'
#include 'no_such_header.ch'

ConOut(GREETING)     // expect: hello from the header
ConOut(Double(21))   // expect: 42
