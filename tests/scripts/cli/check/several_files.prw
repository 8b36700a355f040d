// args: check {dir}/../../../../examples/hello.prw {dir}/missing_endif.prw
// expect exit: 1
// expect stderr: FAIL {dir}/missing_endif.prw: parser error: missing ENDIF to close IF opened at {dir}/missing_endif.prw:7:5, got 5 ("Function") at {dir}/missing_endif.prw:10:1
// expect: OK   {dir}/../../../../examples/hello.prw
// expect: checked 2 files: 1 ok, 1 failed (2 workers)
