// Path texts of the file built-ins: the platform's path mapping, lexical
// cleaning, folder masks with their offset suffix, and the argument readers
// the file families share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/masks.h"
#include "support/files.h"
#include "vm/args.h"

namespace morlac::host {

using vm::Args;
// A name holding a zero byte names no file: every file and folder built-in
// refuses it with the answer it gives for a name it cannot use.
using support::holdsZeroByte;

// The platform's path mapping: every backslash becomes "/", then a drive
// prefix ("C:", any second character ":") is dropped. C:\Temp\a.txt reads
// /Temp/a.txt.
std::string normPath(std::string_view path);

// Lexical cleaning: repeated "/" merged, "." elements dropped, ".." resolved
// against the element before it (above the root it vanishes), no trailing
// "/"; the empty result is ".".
std::string cleanPath(std::string_view path);
// a and b joined with one "/" and cleaned; an empty part is left out.
std::string joinPath(std::string_view a, std::string_view b);
// The last element, trailing "/" ignored: "" gives ".", "/" gives "/".
std::string baseName(std::string_view path);
// The folder part of a cleaned path ("." when there is none).
std::string folderName(std::string_view path);
// target relative to base, lexically; nullopt when there is none (one path
// absolute and the other not, or base reaching above the common part).
std::optional<std::string> relativePath(std::string_view base, std::string_view target);
// The path made absolute against the current folder, cleaned.
std::string absolutePath(std::string_view path);

// A mask's offset suffix: "*.prw:20" is the mask "*.prw" with offset 20.
// Without a whole-number suffix the text is all mask and the offset 0.
std::pair<std::string, int64_t> splitOffset(std::string_view text);

// Shell-style match of a whole name: "*" any run of characters but "/",
// "?" one character, "[a-z]" and "[^a-z]" classes. The masks "", "*", "*.*"
// and "**" match every name; a malformed pattern (unclosed or empty class,
// broken range) and a mask holding "/" match nothing. Case-sensitive unless
// made with ignoreCase, where names and mask compare case-folded. Compiled
// once for the names of a whole folder.
class NameMask {
public:
    explicit NameMask(std::string_view mask, bool ignoreCase = false);
    bool matches(std::string_view name) const;

private:
    bool all_ = false;
    bool ignoreCase_ = false;
    std::optional<Mask> pattern_;
};
inline bool maskMatches(std::string_view mask, std::string_view name) { return NameMask(mask).matches(name); }

// The operating system's shared temporary folder ($TMPDIR, else /tmp).
std::string tempFolder();

// Argument readers of the file families (positions from 0).
// The default when argument i is missing or Nil, else its truth.
bool optBool(Args args, size_t i, bool def);
// The default when argument i is missing or Nil, else its numeric view.
double optNum(Args args, size_t i, double def);
// Argument i as text: missing gives the empty text, Nil gives "Nil".
std::string textArg(Args args, size_t i);
// A file list: an array (each element's text, normalised) or any single
// value but Nil (one path); missing or Nil gives no files.
std::vector<std::string> fileListArg(Args args, size_t i);

}  // namespace morlac::host
