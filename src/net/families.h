// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::net {

using namespace morlac::vm;

extern const NativeFamily kDigestFamily;       // digests.cpp
extern const NativeFamily kCipherFamily;       // ciphers.cpp
extern const NativeFamily kRsaKeyFamily;       // rsa_keys.cpp
extern const NativeFamily kCertificateFamily;  // certificates.cpp
extern const NativeFamily kFwHttpFamily;       // fwhttp.cpp
extern const NativeFamily kClassicHttpFamily;  // classic_http.cpp
extern const NativeFamily kSftpFamily;         // sftp.cpp
extern const NativeFamily kMailObjectFamily;   // mail_message.cpp

// The built-in class TMailMessage (mail_message.cpp).
void registerMailMessage(NativeTable& table);

}  // namespace morlac::net
