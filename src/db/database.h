// The database module's entry points for the driver.
#pragma once

namespace morlac::db {

// Adds the database built-ins to the native table. Call before the first VM
// is made (the driver does so first thing); calling it again does nothing.
void installDatabase();

}  // namespace morlac::db
