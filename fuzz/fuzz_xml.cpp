// Fuzz target: any bytes through the XML token reader, the object tree, the
// canonical form and the schema check must end in an answer or one error,
// never a crash, a hang or unbounded memory; and the three readers that read
// a whole text must agree on whether it is well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/xml_decoder.h"
#include "host/xml_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morlac::host::xml;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool wellFormed = isWellFormedXML(text);
    const auto canonical = canonicalizeXML(text);
    const auto document = xmlParseDocument(text, "_");
    if (canonical.ok() != wellFormed) std::abort();
    if (wellFormed && !document.ok()) std::abort();

    // A NUL byte splits the input into an instance and a schema.
    const size_t split = text.find('\0');
    if (split != std::string_view::npos) (void)xsdFindings(text.substr(0, split), text.substr(split + 1));
    return 0;
}
