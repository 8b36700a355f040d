// MORLAC_STARTUP_CODE: the mark of code that every start of the process runs.
#pragma once

// Marks code that runs at every start-up whatever the program (the driver's
// path to the first instruction, the modules' install functions and
// registrars): the linker gathers it in one stretch of the executable, so
// running it faults in a few pages of code instead of one or two in every
// module it passes through.
#define MORLAC_STARTUP_CODE [[gnu::hot]]
