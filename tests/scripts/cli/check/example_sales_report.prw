// args: check {dir}/../../../../examples/sales_report.prw
// expect: OK: syntax check passed
