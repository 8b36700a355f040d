// args: check {dir}/../../../../examples/text_utils.prw
// expect: OK: syntax check passed
