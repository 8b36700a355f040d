// The module's registrar: its families in their fixed order, then its
// built-in classes.
#include "net/module.h"

#include "net/families.h"

namespace morlac::net {

MORLAC_STARTUP_CODE void registerModule(NativeTable& table) {
    table.add(kDigestFamily);
    table.add(kCipherFamily);
    table.add(kRsaKeyFamily);
    table.add(kCertificateFamily);
    table.add(kFwHttpFamily);
    table.add(kClassicHttpFamily);
    table.add(kSftpFamily);
    table.add(kMailObjectFamily);
    registerMailMessage(table);
}

MORLAC_STARTUP_CODE void installNet() { addNativeRegistrar(registerModule); }

}  // namespace morlac::net
