// Path texts of the file built-ins: mapping, cleaning, masks and the shared
// argument readers.
#include "host/paths.h"

#include <unistd.h>

#include <cstdlib>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::host {

// Only backslashes and the drive prefix are touched; doubled slashes, "." and ".." stay for
// cleanPath, so "\\srv\a" comes out as "//srv/a".
std::string normPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    // NOTE: any second character ":" marks a drive prefix, so "x:y" loses "x:".
    if (out.size() >= 2 && out[1] == ':') out.erase(0, 2);
    return out;
}

// Builds out from left to right while r walks path. dotdot is the length of out that a ".." may
// not cut into: the root, or leading ".." elements. "a/../../b" goes through "a", "", ".." and
// "../b"; "/a/../../b" goes through "/a", "/", "/" and "/b".
std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path[0] == '/';
    const size_t n = path.size();
    std::string out;
    size_t r = 0, dotdot = 0;
    if (rooted) {
        out += '/';
        r = dotdot = 1;
    }
    while (r < n) {
        if (path[r] == '/') {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
            r += 2;
            if (out.size() > dotdot) {
                // Back up to the previous separator, keeping the root and
                // any leading ".." elements.
                size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') --w;
                // The separator goes with the element, so "a/b" becomes "a"; when w stops at
                // dotdot, "/a" falls back to "/" and "../a" to "..".
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += '/';
                out += "..";
                // Moving the limit keeps a following ".." from removing this one, so "../.." stays
                // whole.
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
            for (; r < n && path[r] != '/'; ++r) out += path[r];
        }
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view a, std::string_view b) {
    // Two empty parts give the empty text, not the "." that cleanPath would return.
    if (a.empty()) return b.empty() ? std::string() : cleanPath(b);
    if (b.empty()) return cleanPath(a);
    // A leading "/" in b does not restart at the root: "/x" and "/y" give "/x/y".
    std::string joined(a);
    joined += '/';
    joined += b;
    return cleanPath(joined);
}

// Unlike folderName, this does not clean the path first, so "a/.." gives "..".
std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderName(std::string_view path) {
    std::string clean = cleanPath(path);
    const size_t slash = clean.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return clean.substr(0, slash);
}

// Skips the elements both cleaned paths share, then writes one ".." for each element left in base,
// followed by the rest of target. For base "a/b/c" and target "a/d" the walk stops at b0 = t0 = 2;
// "b/c" gives "../..", and the result is "../../d".
std::optional<std::string> relativePath(std::string_view basePath, std::string_view targetPath) {
    std::string base = cleanPath(basePath);
    const std::string target = cleanPath(targetPath);
    if (target == base) return std::string(".");
    if (base == ".") base.clear();
    const bool baseRooted = !base.empty() && base[0] == '/';
    const bool targetRooted = !target.empty() && target[0] == '/';
    if (baseRooted != targetRooted) return std::nullopt;
    const size_t bl = base.size(), tl = target.size();
    size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    for (;;) {
        while (bi < bl && base[bi] != '/') ++bi;
        while (ti < tl && target[ti] != '/') ++ti;
        // Whole elements are compared, so "ab" and "abc" share nothing.
        if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
        if (bi < bl) ++bi;
        if (ti < tl) ++ti;
        b0 = bi;
        t0 = ti;
        if (b0 >= bl && t0 >= tl) break;
    }
    // The folder that a ".." in base climbed out of has no known name, so no way back down can be
    // written.
    if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
    if (b0 != bl) {
        std::string out = "..";
        for (size_t i = b0; i < bl; ++i) {
            if (base[i] == '/') out += "/..";
        }
        if (t0 != tl) {
            out += '/';
            out.append(target, t0);
        }
        return out;
    }
    return target.substr(t0);
}

std::string absolutePath(std::string_view path) {
    if (!path.empty() && path[0] == '/') return cleanPath(path);
    std::string cwd;
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    // If getcwd failed, cwd is empty and a relative path comes back cleaned but still relative.
    return joinPath(cwd, path);
}

// The last colon decides: "a:b:-5" gives "a:b" and -5. A colon in first place never splits, so the
// mask part is never empty.
std::pair<std::string, int64_t> splitOffset(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return {std::string(text), 0};
    std::string_view digits = text.substr(colon + 1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return {std::string(text), 0};
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {std::string(text), 0};
        // Tested before multiplying, so value cannot overflow; the sign is applied last, which
        // leaves the lowest 64-bit integer refused too.
        if (value > (INT64_MAX - (c - '0')) / 10) return {std::string(text), 0};  // not an integer of 64 bits
        value = value * 10 + (c - '0');
    }
    return {std::string(text.substr(0, colon)), negative ? -value : value};
}

NameMask::NameMask(std::string_view mask, bool ignoreCase) : ignoreCase_(ignoreCase) {
    all_ = mask.empty() || mask == "*" || mask == "*.*" || mask == "**";
    // Leaves pattern_ empty for a mask holding "/", which matches() answers with false.
    if (all_ || mask.find('/') != std::string_view::npos) return;
    pattern_ = Mask::compile(ignoreCase ? support::foldCase(mask) : std::string(mask), U'/');
}

bool NameMask::matches(std::string_view name) const {
    if (all_) return true;
    if (!pattern_) return false;
    return ignoreCase_ ? pattern_->matches(support::foldCase(name)) : pattern_->matches(name);
}


std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool optBool(Args args, size_t i, bool def) {
    if (i >= args.size() || args[i].isNil()) return def;
    return args[i].isTruthy();
}

// Only a missing or Nil argument takes the default; an explicit 0 is kept.
double optNum(Args args, size_t i, double def) {
    if (i >= args.size() || args[i].isNil()) return def;
    return runtime::toFloat(args[i]);
}

// The text is returned without path mapping, which fileListArg does apply to its entries.
std::string textArg(Args args, size_t i) { return vm::getArgString(args, i, ""); }

// Order and duplicates are kept. Nil means no files only as the whole argument; a Nil inside an
// array is still turned into text and added.
std::vector<std::string> fileListArg(Args args, size_t i) {
    std::vector<std::string> files;
    const runtime::Value& list = vm::getArg(args, i);
    if (list.isNil()) return files;
    if (list.isArray()) {
        for (const runtime::Value& element : list.asArray().elements) files.push_back(normPath(element.string()));
    } else {
        files.push_back(normPath(list.string()));
    }
    return files;
}

}  // namespace morlac::host
