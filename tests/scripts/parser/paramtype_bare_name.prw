// PARAMTYPE names the parameter with or without VAR.
// args: check {file}
// expect: OK: syntax check passed
User Function Main(x, cName)
    PARAMTYPE x AS numeric OPTIONAL DEFAULT 0
    PARAMTYPE 1 VAR cName AS character OPTIONAL DEFAULT "a"
Return
