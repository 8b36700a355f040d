// args: check {dir}/../../../../examples/screen.prw
// expect: OK: syntax check passed
