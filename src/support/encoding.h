// Decoding of source bytes: UTF-8 as is, anything else as Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "support/utf8.h"

namespace morlac::support {

// Every byte through the Windows-1252 table. NOTE: the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stay single raw bytes.
std::string convertFromCP1252(std::string_view bytes);

// Valid UTF-8 is taken unchanged; otherwise the whole text is Windows-1252.
std::string convertToUTF8(std::string_view bytes);

}  // namespace morlac::support
