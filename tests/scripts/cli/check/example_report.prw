// args: check {dir}/../../../../examples/report.prw
// expect: OK: syntax check passed
