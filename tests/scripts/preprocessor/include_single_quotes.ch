// Read through a single-quoted #include of include_single_quotes.prw.
#define GREETING "hello from the header"
#xtranslate Double(<x>) => (<x> * 2)
