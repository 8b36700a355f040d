// Regular expressions over bytes (RE2, Latin-1 mode so any byte matches as
// itself). The only door to RE2.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace morlac::support {

class Regex {
public:
    // The pattern must be valid; it is compiled once.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Searches text from `from` on. On a match, groups[0] receives the whole
    // match and groups[i] capture group i (a view into text; data() is null
    // for a group that did not take part), for as many groups as given.
    bool search(std::string_view text, std::span<std::string_view> groups, size_t from = 0) const;
    bool search(std::string_view text) const { return search(text, {}); }

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace morlac::support
