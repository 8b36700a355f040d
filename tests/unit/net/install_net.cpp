// Every test of this binary sees the network module's built-ins: they are
// added to the native table before main runs, ahead of the first VM any
// test makes.
#include "net/module.h"

namespace {

const bool kNetInstalled = (morlac::net::installNet(), true);

}  // namespace
