// The example of the README.
// args: run {dir}/../../../../examples/hello.prw
// expect: Hello
