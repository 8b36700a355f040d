// Patterns, their matching and their order of specificity.
#include "rest/router.h"

#include <algorithm>

namespace morlac::rest {

namespace {

// How the requests two patterns match relate.
enum class Relation : uint8_t {
    // Each value is read from the first argument's side: MoreGeneral means that the first pattern
    // matches everything the second does, and more.
    Equivalent,    // the same requests
    MoreGeneral,   // a strict superset
    MoreSpecific,  // a strict subset
    Disjoint,      // no request in common
    Overlaps,      // some in common, neither holds the other
};

// The other three relations read the same from either side, so they pass through unchanged.
Relation inverse(Relation r) {
    if (r == Relation::MoreGeneral) return Relation::MoreSpecific;
    if (r == Relation::MoreSpecific) return Relation::MoreGeneral;
    return r;
}

// The relation of two sets of requests described by two independent parts
// (method and path, or two segments in turn), from the relations of the parts.
Relation combine(Relation first, Relation second) {
    // One disjoint part makes the whole disjoint. Two parts that pull in opposite directions
    // overlap: for "GET /a/{x}" against "/a/b" with no method, the method gives MoreSpecific and
    // the path MoreGeneral, so the result is Overlaps. When they pull the same way, that direction
    // stands.
    switch (first) {
        case Relation::Equivalent: return second;
        case Relation::Disjoint: return Relation::Disjoint;
        case Relation::Overlaps: return second == Relation::Disjoint ? Relation::Disjoint : Relation::Overlaps;
        case Relation::MoreGeneral:
        case Relation::MoreSpecific:
            if (second == Relation::Equivalent) return first;
            if (second == inverse(first)) return Relation::Overlaps;
            return second;
    }
    return Relation::Disjoint;
}

// GET also answers HEAD; an empty method answers every one.
Relation compareMethods(const std::string& a, const std::string& b) {
    // Equality is tested first, so that two empty methods are equivalent and not one more general
    // than the other.
    if (a == b) return Relation::Equivalent;
    if (a.empty()) return Relation::MoreGeneral;
    if (b.empty()) return Relation::MoreSpecific;
    if (a == "GET" && b == "HEAD") return Relation::MoreGeneral;
    if (a == "HEAD" && b == "GET") return Relation::MoreSpecific;
    return Relation::Disjoint;
}

bool isEndMarker(const Segment& s) { return s.kind == Segment::Kind::Literal && s.text == "/"; }

Relation compareSegments(const Segment& a, const Segment& b) {
    using Kind = Segment::Kind;
    // Rest is settled before the other kinds because it holds them all, the end marker included:
    // "/a/" is more general than "/a/{$}". Wildcard names take no part, so "/{id}" and "/{name}"
    // are equivalent.
    if (a.kind == Kind::Rest && b.kind == Kind::Rest) return Relation::Equivalent;
    if (a.kind == Kind::Rest) return Relation::MoreGeneral;
    if (b.kind == Kind::Rest) return Relation::MoreSpecific;
    if (a.kind == Kind::Wild && b.kind == Kind::Wild) return Relation::Equivalent;
    // A single wildcard never matches the trailing slash that {$} stands for.
    if (a.kind == Kind::Wild) return isEndMarker(b) ? Relation::Disjoint : Relation::MoreGeneral;
    if (b.kind == Kind::Wild) return isEndMarker(a) ? Relation::Disjoint : Relation::MoreSpecific;
    return a.text == b.text ? Relation::Equivalent : Relation::Disjoint;
}

bool endsInRest(const Pattern& p) { return !p.segments.empty() && p.segments.back().kind == Segment::Kind::Rest; }

Relation comparePaths(const Pattern& a, const Pattern& b) {
    const auto& sa = a.segments;
    const auto& sb = b.segments;
    // Without a rest wildcard each segment takes exactly one part of the request path, so patterns
    // of different lengths have no request in common.
    if (sa.size() != sb.size() && !endsInRest(a) && !endsInRest(b)) return Relation::Disjoint;
    Relation relation = Relation::Equivalent;
    size_t i = 0;
    for (; i < sa.size() && i < sb.size(); ++i) {
        relation = combine(relation, compareSegments(sa[i], sb[i]));
        // Patterns that disagree at one position can share no request, whatever follows.
        if (relation == Relation::Disjoint) return relation;
    }
    if (sa.size() == sb.size()) return relation;
    // Only a shorter pattern ending in a rest wildcard reaches further.
    if (sa.size() < sb.size() && endsInRest(a)) return combine(relation, Relation::MoreGeneral);
    if (sb.size() < sa.size() && endsInRest(b)) return combine(relation, Relation::MoreSpecific);
    // Here the longer pattern ends in a rest wildcard and the shorter does not. The wildcard needs
    // at least one part, so "/a/" and "/a" have nothing in common.
    return Relation::Disjoint;
}

Relation compare(const Pattern& a, const Pattern& b) {
    Relation methods = compareMethods(a.method, b.method);
    if (methods == Relation::Disjoint) return methods;
    return combine(methods, comparePaths(a, b));
}

// Bytes from 0x80 up count as letters, so accented names pass; their encoding is not checked. A
// digit may not come first.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Where plain char is signed, the test against 0x80 would never hold without this cast.
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string describe(const Pattern& p) { return p.method.empty() ? p.path : p.method + " " + p.path; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A request path cut at its slashes: "/" gives one empty part, "/a/" the
// parts "a" and "" (the trailing slash).
std::vector<std::string_view> splitPath(std::string_view path) {
    // The path must be non-empty and begin with "/", which match() checks first. The parts are
    // views into the path, not copies; pathMatches relies on that to compute an offset from them.
    std::vector<std::string_view> parts;
    std::string_view rest = path.substr(1);
    for (;;) {
        size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return parts;
}

std::string decoded(std::string_view text) {
    std::string out;
    // A malformed escape does not fail the request: the text is compared, or given as a value,
    // just as it came. The partly filled out is dropped.
    if (!percentDecode(text, out)) return std::string(text);
    return out;
}

bool methodMatches(const std::string& pattern, std::string_view method) {
    // This is the same rule as in compareMethods. The two must change together, or add() and
    // match() would judge the patterns by different sets of requests.
    return pattern.empty() || pattern == method || (pattern == "GET" && method == "HEAD");
}

// The pattern's path against the parts; values receives the wildcards' texts.
bool pathMatches(const Pattern& p, std::string_view path, const std::vector<std::string_view>& parts,
                 std::vector<std::pair<std::string, std::string>>* values) {
    size_t i = 0;
    // True for the empty last part that a path's final slash leaves: "/a/" has it at 1, "/" at 0.
    auto trailing = [&](size_t at) { return at + 1 == parts.size() && parts[at].empty(); };
    for (const Segment& segment : p.segments) {
        switch (segment.kind) {
            case Segment::Kind::Literal:
                if (i >= parts.size()) return false;
                if (segment.text == "/") {
                    if (!trailing(i)) return false;
                } else if (trailing(i) || decoded(parts[i]) != segment.text) {
                    return false;
                }
                ++i;
                break;
            case Segment::Kind::Wild:
                // Only the trailing empty part is refused. An empty part in the middle, as in
                // "/a//b", matches and gives an empty value.
                if (i >= parts.size() || trailing(i)) return false;
                if (values) values->emplace_back(segment.text, decoded(parts[i]));
                ++i;
                break;
            case Segment::Kind::Rest: {
                // At least one part must remain, if only the empty one: "/a/" matches the request
                // "/a/" but not "/a".
                if (i >= parts.size()) return false;
                if (values && !segment.text.empty()) {
                    // The parts from i on, slashes included, as one text.
                    size_t offset = size_t(parts[i].data() - path.data());
                    // The text is decoded as a whole, so one malformed escape anywhere in it
                    // leaves all of it undecoded.
                    values->emplace_back(segment.text, decoded(path.substr(offset)));
                }
                return true;
            }
        }
    }
    // Parts left over mean that the request path goes deeper than the pattern.
    return i == parts.size();
}

}  // namespace

bool percentDecode(std::string_view text, std::string& out, bool plusIsSpace) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two digits must follow the "%": "%4" fails, since 0 + 2 reaches its size of 2, while
            // "%41" gives 4 * 16 + 1 = 65, "A". On failure out keeps what was decoded so far.
            if (i + 2 >= text.size()) return false;
            int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += char(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

support::Result<Pattern> parsePattern(std::string_view method, std::string_view path) {
    Pattern pattern;
    pattern.method = std::string(method);
    pattern.path = std::string(path);
    // The lambda refers to pattern, whose method and path are already set, so each message can
    // quote the whole route.
    auto bad = [&](std::string_view why) {
        return support::Error("padrão de rota inválido \"" + describe(pattern) + "\": " + std::string(why));
    };
    if (path.empty() || path.front() != '/') return bad("o caminho deve começar com \"/\"");
    std::vector<std::string> names;
    std::string_view rest = path;
    // At the top of each turn rest begins with a slash, which is why the cut below leaves the next
    // slash in place.
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the slash
        // A final slash becomes a nameless rest wildcard: "/a/" gives the literal "a" and a Rest,
        // and "/" a Rest alone.
        if (rest.empty()) {
            pattern.segments.push_back({Segment::Kind::Rest, ""});
            break;
        }
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Braces are looked for before decoding, so "%7Bid%7D" is the literal "{id}" and not a
        // wildcard.
        size_t brace = segment.find_first_of("{}");
        if (brace == std::string_view::npos) {
            std::string literal;
            if (!percentDecode(segment, literal)) return bad("escape inválido em \"" + std::string(segment) + "\"");
            pattern.segments.push_back({Segment::Kind::Literal, std::move(literal)});
            continue;
        }
        // A wildcard must fill its segment alone: "a{id}" fails on its first character, "{a}{b}"
        // on the braces inside.
        if (segment.front() != '{' || segment.back() != '}' || segment.size() < 2 ||
            segment.substr(1, segment.size() - 2).find_first_of("{}") != std::string_view::npos)
            return bad("segmento curinga malformado \"" + std::string(segment) + "\"");
        std::string_view name = segment.substr(1, segment.size() - 2);
        if (name == "$") {
            if (!rest.empty()) return bad("{$} fora do fim do caminho");
            pattern.segments.push_back({Segment::Kind::Literal, "/"});
            break;
        }
        bool toEnd = name.size() >= 3 && name.substr(name.size() - 3) == "...";
        if (toEnd) {
            name.remove_suffix(3);
            if (!rest.empty()) return bad("{" + std::string(name) + "...} fora do fim do caminho");
        }
        // The dots are already gone here, so "{...}" leaves an empty name and is refused, and
        // "{id}" followed by "{id...}" counts as a repeat.
        if (!validName(name)) return bad("nome de curinga inválido \"" + std::string(name) + "\"");
        if (std::find(names.begin(), names.end(), name) != names.end())
            return bad("curinga repetido \"" + std::string(name) + "\"");
        names.emplace_back(name);
        pattern.segments.push_back({toEnd ? Segment::Kind::Rest : Segment::Kind::Wild, std::string(name)});
    }
    return pattern;
}

// Works on the raw text and validates nothing; an unclosed brace ends the scan with the names
// found so far. "/a/{id}/{p...}" gives "id" and "p".
std::vector<std::string> pathParamNames(std::string_view path) {
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        size_t open = path.find('{', at);
        if (open == std::string_view::npos) break;
        size_t close = path.find('}', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view name = path.substr(open + 1, close - open - 1);
        if (name.size() >= 3 && name.substr(name.size() - 3) == "...") name.remove_suffix(3);
        names.emplace_back(name);
        at = close + 1;
    }
    return names;
}

support::Status Router::add(Pattern pattern) {
    // After these checks any two patterns held are either disjoint or one inside the other.
    // match() needs this to find a single most specific pattern in any order of adding.
    for (const Pattern& other : patterns_) {
        Relation relation = compare(pattern, other);
        if (relation == Relation::Equivalent)
            return support::Error("as rotas \"" + describe(pattern) + "\" e \"" + describe(other) +
                                  "\" atendem as mesmas requisições");
        if (relation == Relation::Overlaps)
            return support::Error("as rotas \"" + describe(pattern) + "\" e \"" + describe(other) +
                                  "\" se sobrepõem sem que uma seja mais específica");
    }
    // Reached only when no pattern conflicts, so a failed add leaves the router as it was. The
    // position here is the index match() reports.
    patterns_.push_back(std::move(pattern));
    return {};
}

bool Router::match(std::string_view method, std::string_view escapedPath, Match& match,
                   std::vector<std::string>* allowed) const {
    // In this case *allowed is left untouched.
    if (escapedPath.empty() || escapedPath.front() != '/') return false;
    const std::vector<std::string_view> parts = splitPath(escapedPath);
    const Pattern* best = nullptr;
    size_t bestIndex = 0;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        const Pattern& p = patterns_[i];
        if (!methodMatches(p.method, method) || !pathMatches(p, escapedPath, parts, nullptr)) continue;
        // All candidates match the same request, so they are nested and one pass finds the
        // innermost: for "/a/b", the pattern "/a/b" wins over "/a/{id}", and that over "/a/".
        if (!best || compare(p, *best) == Relation::MoreSpecific) {
            best = &p;
            bestIndex = i;
        }
    }
    if (best) {
        match.index = bestIndex;
        match.values.clear();
        // Values are collected only now, for the winner, so the patterns that lose cost no copies.
        // The result is known to be true.
        pathMatches(*best, escapedPath, parts, &match.values);
        return true;
    }
    if (allowed) {
        allowed->clear();
        // No pattern with an empty method can match the path here, since it would have been chosen
        // above; the list therefore holds no empty name.
        for (const Pattern& p : patterns_)
            if (pathMatches(p, escapedPath, parts, nullptr)) allowed->push_back(p.method);
        if (std::find(allowed->begin(), allowed->end(), "GET") != allowed->end()) allowed->push_back("HEAD");
        // unique drops only neighbours, so the sort must come first. Routes for GET and HEAD give
        // GET, HEAD, HEAD, which becomes GET, HEAD.
        std::sort(allowed->begin(), allowed->end());
        allowed->erase(std::unique(allowed->begin(), allowed->end()), allowed->end());
    }
    return false;
}

}  // namespace morlac::rest
