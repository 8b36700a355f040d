// args: version
// expect: morlac v3.0.0
