// program.prw from a bytecode file written with an announcement (NAMED_ARG with an empty name) before every positional argument: it prints what the source prints.
// args: exec {dir}/announced.bytecode
// expect: [1 2 3] [1 Nil 3] [5 Nil Nil] [Nil Nil 9]
// expect: <x> <y>
// expect: 3 6 9
// expect: caught boom
// expect: 11 no
// expect: Hello, Ana!
