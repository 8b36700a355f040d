// A missing closing word names the opening statement and is reported where
// the function ends.
// args: check {file}
// expect error line 10
Function Main()
    Local x := 1
    If x > 1
        x := 2

Function Other()
Return 1
