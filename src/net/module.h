// Network clients and security: HTTP, SFTP and mail clients, digests, ciphers, RSA keys and certificates.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::net {

// Adds the module's built-in families and classes to a table (installNet's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installNet();

}  // namespace morlac::net
