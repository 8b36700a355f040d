// Client certificates of the HTTP clients: from a PKCS#12 file or from a PEM certificate chain and key, checked and handed over unencrypted.
#pragma once

#include <string_view>

#include "net/libcurl.h"
#include "support/result.h"

namespace morlac::net {

// The certificate and key of a PKCS#12 file that the password opens and that
// holds exactly one certificate and one private key.
support::Result<curl::ClientCertificate> clientCertificateFromPkcs12(std::string_view der, std::string_view password);

// The chain of the "CERTIFICATE" blocks of the first text and the first
// private-key block of the second (PKCS#8, PKCS#1 RSA or SEC 1 EC, not
// encrypted), whose public part must be the first certificate's.
support::Result<curl::ClientCertificate> clientCertificateFromPem(std::string_view certificatesPem,
                                                                  std::string_view keyPem);

}  // namespace morlac::net
