// The modules of built-ins, installed in their fixed order.
#include "cli/modules.h"

#include "db/database.h"
#include "lib/library.h"

namespace morlac::cli {

void installModules() {
    lib::installLibrary();
    db::installDatabase();
}

}  // namespace morlac::cli
