// Every test of a binary that links this file sees the core library's
// built-ins: they are added to the native table before main runs, ahead of
// the first VM any test makes.
#include "lib/library.h"

namespace {

const bool kLibraryInstalled = (morlac::lib::installLibrary(), true);

}  // namespace
