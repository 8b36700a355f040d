// Start-up cost: a program with nothing to do.
