// args: check {dir}/../../../../examples/customer_class.tlpp
// expect: OK: syntax check passed
