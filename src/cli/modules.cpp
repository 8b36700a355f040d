// The modules of built-ins, installed in their fixed order.
#include "cli/modules.h"

#include "vm/native.h"

#include "db/database.h"
#include "host/module.h"
#include "lib/library.h"
#include "mcp/module.h"
#include "ml/module.h"
#include "net/module.h"
#include "peer/module.h"
#include "rest/module.h"
#include "ui/module.h"
#include "webui/module.h"

namespace morlac::cli {

// Runs one installer per module in sequence, with no result to check. The core library goes first
// and machine learning last; a new module needs its header above and its call in this list.
void installModules() {
    lib::installLibrary();
    db::installDatabase();
    host::installHost();
    net::installNet();
    rest::installRest();
    mcp::installMcp();
    peer::installPeer();
    ui::installTerminalUI();
    webui::installWebUI();
    ml::installMachineLearning();
}

}  // namespace morlac::cli
