// A program with nothing to run prints nothing and succeeds.
