// Regular expressions through RE2 (see regex.h).
#include "support/regex.h"

#include <re2/re2.h>

#include <vector>

namespace morlac::support {

// RE2 does the matching, behind a pointer that keeps its headers out of regex.h. The constructor
// compiles the pattern, and each search has RE2 fill pieces that become views. Those views point
// into the caller's text and must not outlive it.
struct Regex::Compiled {
    explicit Compiled(std::string_view pattern) : re(re2::StringPiece(pattern.data(), pattern.size()), options()) {}
    static RE2::Options options() {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        return options;
    }
    RE2 re;
};

Regex::Regex(std::string_view pattern) : compiled_(std::make_unique<Compiled>(pattern)) {}
Regex::~Regex() = default;

bool Regex::search(std::string_view text, std::span<std::string_view> groups, size_t from) const {
    re2::StringPiece input(text.data(), text.size());
    // Most callers ask for a few groups: no allocation for them.
    re2::StringPiece few[8];
    // Stays empty for up to eight groups; nine or more take the vector.
    std::vector<re2::StringPiece> many(groups.size() > std::size(few) ? groups.size() : 0);
    re2::StringPiece* pieces = many.empty() ? few : many.data();
    if (!compiled_->re.Match(input, from, text.size(), RE2::UNANCHORED, pieces, int(groups.size())))
        return false;
    // Reached only on a match: a failed search leaves groups untouched.
    for (size_t i = 0; i < groups.size(); ++i) groups[i] = std::string_view(pieces[i].data(), pieces[i].size());
    return true;
}

}  // namespace morlac::support
