// The module's registrar: its families in their fixed order, then its
// built-in classes.
#include "net/module.h"

#include "net/families.h"

namespace morlac::net {

void registerModule(NativeTable& table) {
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

void installNet() { addNativeRegistrar(registerModule); }

}  // namespace morlac::net
