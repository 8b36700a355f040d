// -D definitions reach the preprocessor; a name without a value is 1.
// args: run {file} -D GREETING="hi" --define FLAG -I {dir}
// expect: hi
// expect: 2
// expect: done
#ifdef GREETING
ConOut(GREETING)
#endif
#ifdef FLAG
ConOut(FLAG + 1)
#endif
#ifdef MISSING
ConOut("not defined")
#endif
ConOut("done")
