// Directives, definitions and branches not taken keep their lines, so the
// error names the line as written.
// args: check {file}
// expect error line 17
#define LIMIT 10
#define LONG_VALUE 1 + ;
                   2
#ifdef UNDEFINED_NAME
   This line is never read
#else
   x := LIMIT
#endif
#xcommand SHOW <x> => ConOut(<x>)
Function Main()
    SHOW LIMIT
    x := LONG_VALUE
    x := a\b
Return
