// args: check {dir}/../../../../examples/rest_service.prw
// expect: OK: syntax check passed
