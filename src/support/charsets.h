// Character sets known to ICU: their IANA names and converters between them
// and UTF-8. The only door to ICU's converters.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morlac::support {

// ICU's canonical name for a character set whose IANA names or aliases
// include `name` exactly (ignoring ASCII case), when a converter for it can
// be opened; nullopt otherwise. ICU's own alias lookup is looser (it ignores
// "-", "_" and blanks), so its answer is checked against the IANA list:
// "utf8", for one, is no IANA name.
std::optional<std::string> ianaCharset(std::string_view name);

// A converter between one character set and UTF-8. It keeps conversion
// state, so one converter serves one thread at a time.
class CharsetConverter {
public:
    // Nullptr when ICU has no converter of that (canonical) name.
    static std::unique_ptr<CharsetConverter> open(const std::string& canonicalName);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // The set's bytes as UTF-8; bytes it cannot read become U+FFFD. Nullopt
    // when the conversion fails or the text is beyond ICU's reach.
    std::optional<std::string> toUtf8(std::string_view bytes);
    // UTF-8 as the set's bytes; nullopt when the text is not valid UTF-8 or,
    // unless substitute, holds a character the set cannot write. With
    // substitute such a character is written as the set's "?".
    std::optional<std::string> fromUtf8(std::string_view text, bool substitute = false);

private:
    explicit CharsetConverter(void* converter) : converter_(converter) {}
    void* converter_;  // UConverter
};

}  // namespace morlac::support
