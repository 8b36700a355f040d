// program.prw from a bytecode file written without announcements before positional arguments: it prints what the source prints.
// args: exec {dir}/plain.bytecode
// expect: [1 2 3] [1 Nil 3] [5 Nil Nil] [Nil Nil 9]
// expect: <x> <y>
// expect: 3 6 9
// expect: caught boom
// expect: 11 no
// expect: Hello, Ana!
