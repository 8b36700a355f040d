// Every test of this binary sees the database built-ins: they are added to
// the native table before main runs, ahead of the first VM any test makes.
#include "db/database.h"

namespace {

const bool kDatabaseInstalled = (morlac::db::installDatabase(), true);

}  // namespace
