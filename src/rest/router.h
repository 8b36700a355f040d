// The REST server's router: patterns "[METHOD ]/path" with {name}, {name...}
// and {$} wildcards, matched by specificity, with the sets that cannot be
// served (overlapping patterns neither of which is more specific) refused
// when the router is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace morlac::rest {

// One segment of a pattern's path.
struct Segment {
    enum class Kind : uint8_t {
        Literal,  // matches itself (decoded); "/" is the {$} end marker, a trailing slash only
        Wild,     // {name}: any one segment
        Rest,     // {name...} or a trailing "/" (no name): the whole rest of the path
    };
    Kind kind = Kind::Literal;
    std::string text;  // the literal, or the wildcard's name
};

struct Pattern {
    std::string method;  // upper case; empty: every method
    std::string path;    // as written
    std::vector<Segment> segments;
};

// Reads a path pattern: it begins with "/"; each segment is a literal or a
// whole {name}, {name...} (last only) or {$} (last only); names are unique
// and made of letters, digits and "_". Literals are percent-decoded.
support::Result<Pattern> parsePattern(std::string_view method, std::string_view path);

// The wildcard names of a path in order, as the route's parameters name
// them: each text between "{" and the next "}", less a trailing "..." when
// it is at least three characters long ({$} gives "$").
std::vector<std::string> pathParamNames(std::string_view path);

// What a request path matched: the pattern's index in the router and the
// values of its wildcards, in the order of its segments.
struct Match {
    size_t index = 0;
    std::vector<std::pair<std::string, std::string>> values;
};

class Router {
public:
    // Adds a pattern; fails when it cannot be served beside those already
    // added: one that matches the same requests, or one that overlaps it
    // with neither more specific.
    support::Status add(Pattern pattern);

    // The most specific pattern that matches; *allowed receives, when none
    // does, the methods that would match the path (sorted, HEAD beside GET),
    // empty when the path matches no pattern at all.
    bool match(std::string_view method, std::string_view escapedPath, Match& match,
               std::vector<std::string>* allowed) const;

    const std::vector<Pattern>& patterns() const { return patterns_; }

private:
    std::vector<Pattern> patterns_;
};

// Percent-decoding of one path segment or query part ("+" stays); false on
// a malformed escape.
bool percentDecode(std::string_view text, std::string& out, bool plusIsSpace = false);

}  // namespace morlac::rest
