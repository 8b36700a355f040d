// Shell-style masks over the characters of names (see masks.h).
#include "host/masks.h"

#include <cstdint>
#include <vector>

#include "support/utf8.h"

namespace morlac::host {

// One element of a compiled mask. Named outside the anonymous namespace:
// Mask::Tokens, which has linkage, holds a list of them.
struct MaskToken {
    enum Kind { Literal, Any, Star, Class };
    explicit MaskToken(Kind k, char32_t c = 0) : kind(k), letter(c) {}
    Kind kind;
    char32_t letter;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

namespace {

// Code points of a text; a byte that starts no valid sequence stands for
// itself above the Unicode range, so it only ever equals the same byte.
std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        const size_t len = support::decodeUtf8(text, i, cp);
        if (len == 0) {
            out += char32_t(0x110000 + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out += cp;
            i += len;
        }
    }
    return out;
}

// The mask as tokens; nullopt when it is malformed.
std::optional<std::vector<MaskToken>> compileMask(const std::u32string& mask) {
    std::vector<MaskToken> tokens;
    for (size_t i = 0; i < mask.size();) {
        const char32_t c = mask[i];
        if (c == '*') {
            if (tokens.empty() || tokens.back().kind != MaskToken::Star) tokens.emplace_back(MaskToken::Star);
            ++i;
        } else if (c == '?') {
            tokens.emplace_back(MaskToken::Any);
            ++i;
        } else if (c == '[') {
            MaskToken token(MaskToken::Class);
            ++i;
            if (i < mask.size() && mask[i] == '^') {
                token.negated = true;
                ++i;
            }
            for (;;) {
                if (i >= mask.size()) return std::nullopt;  // unclosed class
                if (mask[i] == ']' && !token.ranges.empty()) {
                    ++i;
                    break;
                }
                // An item may not start with "-" or "]" (an empty class).
                if (mask[i] == '-' || mask[i] == ']') return std::nullopt;
                const char32_t lo = mask[i++];
                char32_t hi = lo;
                if (i < mask.size() && mask[i] == '-') {
                    ++i;
                    if (i >= mask.size() || mask[i] == '-' || mask[i] == ']') return std::nullopt;
                    hi = mask[i++];
                }
                token.ranges.emplace_back(lo, hi);
            }
            tokens.push_back(std::move(token));
        } else {
            tokens.emplace_back(MaskToken::Literal, c);
            ++i;
        }
    }
    return tokens;
}

bool tokenMatches(const MaskToken& token, char32_t cp, char32_t separator) {
    switch (token.kind) {
        case MaskToken::Literal: return token.letter == cp;
        case MaskToken::Any: return cp != separator;
        case MaskToken::Class: {
            if (cp == separator) return false;
            bool inside = false;
            for (const auto& [lo, hi] : token.ranges) inside = inside || (lo <= cp && cp <= hi);
            return inside != token.negated;
        }
        case MaskToken::Star: break;
    }
    return false;
}

}  // namespace

struct Mask::Tokens {
    std::vector<MaskToken> list;
};

std::optional<Mask> Mask::compile(std::string_view mask, char32_t separator) {
    std::optional<std::vector<MaskToken>> tokens = compileMask(codePoints(mask));
    if (!tokens) return std::nullopt;
    Mask compiled;
    compiled.tokens_ = std::make_shared<const Tokens>(Tokens{std::move(*tokens)});
    compiled.separator_ = separator;
    return compiled;
}

bool Mask::matches(std::string_view name) const {
    const std::vector<MaskToken>* tokens = &tokens_->list;
    const std::u32string text = codePoints(name);
    // Greedy match with one backtrack point: the latest star.
    size_t t = 0, s = 0;
    size_t starToken = SIZE_MAX, starText = 0;
    while (s < text.size()) {
        if (t < tokens->size() && (*tokens)[t].kind == MaskToken::Star) {
            starToken = t++;
            starText = s;
        } else if (t < tokens->size() && tokenMatches((*tokens)[t], text[s], separator_)) {
            ++t;
            ++s;
        } else if (starToken != SIZE_MAX && text[starText] != separator_) {
            t = starToken + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    while (t < tokens->size() && (*tokens)[t].kind == MaskToken::Star) ++t;
    return t == tokens->size();
}

}  // namespace morlac::host
