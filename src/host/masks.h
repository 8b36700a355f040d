// Shell-style masks over the characters of names: "*" any run of
// characters, "?" one character, "[a-z]" and "[^a-z]" classes; none of them
// takes the separator character. Case-sensitive.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace morlac::host {

class Mask {
public:
    // Nullopt for a malformed mask (an unclosed or empty class, a broken
    // range). A byte outside well-formed UTF-8 is a character of its own.
    static std::optional<Mask> compile(std::string_view mask, char32_t separator);
    // Whether the whole name matches.
    bool matches(std::string_view name) const;

private:
    struct Tokens;
    std::shared_ptr<const Tokens> tokens_;
    char32_t separator_ = 0;
};

}  // namespace morlac::host
