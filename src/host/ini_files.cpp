// INI files: the text format as read and written, the document model and
// the built-ins over any named file and over the server's configuration.
//
// Nothing is cached: every call reads the whole file, and every change
// writes it whole through a temporary file renamed over the old one.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/families.h"
#include "host/file_io.h"
#include "host/host_facts.h"
#include "support/files.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::host {

using runtime::Value;

namespace {

struct IniLine {
    enum Kind { Key, Comment, Blank, Other } kind;
    std::string key;    // Key: upper case
    std::string value;  // Key: trimmed
    std::string raw;    // as read, without "\n"; empty for a line made by a write
};

struct IniSection {
    std::string name;  // as between the brackets, trimmed
    bool preamble = false;
    std::vector<IniLine> lines;
};

using IniDocument = std::vector<IniSection>;

std::string trimmed(std::string_view text) { return std::string(support::trimUnicodeSpace(text)); }

IniDocument parseIni(std::string_view text) {
    IniDocument doc;
    IniSection preamble{{}, true, {}};
    IniSection* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        const std::string_view t = support::trimUnicodeSpace(raw);
        IniLine line{IniLine::Other, {}, {}, std::string(raw)};
        if (t.empty()) {
            line.kind = IniLine::Blank;
        } else if (t[0] == ';' || t[0] == '#') {
            line.kind = IniLine::Comment;
        } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            doc.push_back({trimmed(t.substr(1, t.size() - 2)), false, {}});
            current = &doc.back();
            continue;
        } else if (current && t.find('=') != std::string_view::npos) {
            const size_t eq = t.find('=');
            line.kind = IniLine::Key;
            line.key = support::upperCase(support::trimUnicodeSpace(t.substr(0, eq)));
            line.value = trimmed(t.substr(eq + 1));
        }
        // NOTE: a line the format does not know (no "=" inside a section,
        // text above the first header, a header with a comment after it)
        // is kept as it was and written back unchanged.
        (current ? current->lines : preamble.lines).push_back(std::move(line));
    }
    if (!preamble.lines.empty()) doc.insert(doc.begin(), std::move(preamble));
    return doc;
}

std::string serializeIni(const IniDocument& doc) {
    std::string out;
    for (const IniSection& section : doc) {
        if (!section.preamble) out += "[" + section.name + "]\n";
        for (const IniLine& line : section.lines) {
            if (line.kind == IniLine::Key) {
                out += line.key + "=" + line.value;
            } else {
                out += line.raw;
            }
            out += '\n';
        }
    }
    return out;
}

// The document of a file; nullopt when it cannot be read. `missing` tells a
// file that does not exist from one that cannot be read.
std::optional<IniDocument> readIni(const std::string& path, bool* missing = nullptr) {
    auto text = support::readFile(path, runtime::kMaxStringBytes);
    if (!text.ok()) {
        struct stat st;
        if (missing) *missing = !support::holdsZeroByte(path) && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
        return std::nullopt;
    }
    return parseIni(text.value());
}

bool writeIni(const std::string& path, const IniDocument& doc) { return replaceWholeFile(path, serializeIni(doc), 0644); }

bool sameName(const IniSection& section, const std::string& upperName) {
    return !section.preamble && support::upperCase(section.name) == upperName;
}

IniSection* findSection(IniDocument& doc, std::string_view name) {
    const std::string upper = support::upperCase(name);
    for (IniSection& section : doc) {
        if (sameName(section, upper)) return &section;
    }
    return nullptr;
}

IniLine* findKey(IniSection& section, std::string_view key) {
    const std::string upper = support::upperCase(key);
    for (IniLine& line : section.lines) {
        if (line.kind == IniLine::Key && line.key == upper) return &line;
    }
    return nullptr;
}

// The key's value in the first section of that name; empty when the
// section or the key is missing, nullopt when the file cannot be read.
std::optional<std::string> iniGetKey(const std::string& path, std::string_view section, std::string_view key) {
    auto doc = readIni(path);
    if (!doc) return std::nullopt;
    IniSection* found = findSection(*doc, section);
    if (!found) return std::string();
    IniLine* line = findKey(*found, key);
    return line ? line->value : std::string();
}

bool iniSetKey(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
    bool missing = false;
    auto doc = readIni(path, &missing);
    if (!doc && !missing) return false;
    if (!doc) doc.emplace();
    if (IniSection* found = findSection(*doc, section)) {
        if (IniLine* line = findKey(*found, key)) {
            line->value = std::string(value);
        } else {
            found->lines.push_back({IniLine::Key, support::upperCase(key), std::string(value), {}});
        }
    } else {
        doc->push_back({std::string(section), false, {{IniLine::Key, support::upperCase(key), std::string(value), {}}}});
    }
    return writeIni(path, *doc);
}

// A number read from the whole trimmed text; nullopt when it is no number
// or lies outside the 64-bit range.
std::optional<double> readNumber(std::string_view text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    return value;
}

// Nil gives 0, a number itself, anything else its text read as a number.
double toNumber(const Value& value) {
    if (value.isNil()) return 0;
    if (value.isNumber()) return value.asNumber();
    return readNumber(value.string()).value_or(0);
}

// GETPVPROFSTRING(section, key, default, file): the key's value, or the
// default's text when it is missing or empty.
Answer getProfString(VM&, Args args) {
    auto value = iniGetKey(getArgString(args, 3, "Nil"), TextArg(args, 0).view(), TextArg(args, 1).view());
    if (value && !value->empty()) return runtime::newString(*value);
    return runtime::newString(getArgString(args, 2, "Nil"));
}

// GETPVPROFILEINT(section, key, default, file): the value as a number, not
// truncated; the default's number when it is missing, empty or no number.
Answer getProfInt(VM&, Args args) {
    auto value = iniGetKey(getArgString(args, 3, "Nil"), TextArg(args, 0).view(), TextArg(args, 1).view());
    if (value && !value->empty()) {
        if (auto number = readNumber(*value)) return Value::number(*number);
    }
    return Value::number(toNumber(getArg(args, 2)));
}

// GETINISESSIONS(file): the section names in file order.
Answer getSections(VM&, Args args) {
    auto doc = readIni(getArgString(args, 0, "Nil"));
    std::vector<Value> names;
    if (doc) {
        for (const IniSection& section : *doc) {
            if (!section.preamble) names.push_back(runtime::newString(section.name));
        }
    }
    return runtime::newArray(std::move(names));
}

// DELETEKEYINI(section, key, file): removes the key's first line in the
// first section of that name.
Answer deleteKey(VM&, Args args) {
    const std::string path = getArgString(args, 2, "Nil");
    auto doc = readIni(path);
    if (!doc) return Value::logical(false);
    IniSection* section = findSection(*doc, TextArg(args, 0).view());
    if (!section) return Value::logical(false);
    IniLine* line = findKey(*section, TextArg(args, 1).view());
    if (!line) return Value::logical(false);
    section->lines.erase(section->lines.begin() + (line - section->lines.data()));
    return Value::logical(writeIni(path, *doc));
}

// DELETESECTIONINI(section, file): removes every section of that name.
Answer deleteSection(VM&, Args args) {
    const std::string path = getArgString(args, 1, "Nil");
    auto doc = readIni(path);
    if (!doc) return Value::logical(false);
    const std::string upper = support::upperCase(TextArg(args, 0).view());
    const size_t removed = std::erase_if(*doc, [&](const IniSection& s) { return sameName(s, upper); });
    return Value::logical(removed > 0 && writeIni(path, *doc));
}

// GETSRVPROFSTRING(key, default): from section ENVIRONMENT of the server's
// configuration, else from a section named "[]", else the default.
Answer getServerString(VM&, Args args) {
    const std::string path = serverIniPath();
    const TextArg key(args, 0);
    for (std::string_view section : {"ENVIRONMENT", ""}) {
        auto value = iniGetKey(path, section, key.view());
        if (value && !value->empty()) return runtime::newString(*value);
    }
    return runtime::newString(getArgString(args, 1, "Nil"));
}

// WRITESRVPROFSTRING(key, value): sets the key in section ENVIRONMENT; a
// missing file is created holding that section and the key as written.
Answer writeServerString(VM&, Args args) {
    const std::string path = serverIniPath();
    const TextArg key(args, 0), value(args, 1);
    bool missing = false;
    if (!readIni(path, &missing) && missing) {
        const std::string text = "[ENVIRONMENT]\n" + std::string(key.view()) + "=" + std::string(value.view()) + "\n";
        return Value::logical(replaceWholeFile(path, text, 0644));
    }
    return Value::logical(iniSetKey(path, "ENVIRONMENT", key.view(), value.view()));
}

}  // namespace

constexpr NativeEntry kIniFileEntries[] = {
    {"DELETEKEYINI", deleteKey},
    {"DELETESECTIONINI", deleteSection},
    {"GETINISESSIONS", getSections},
    {"GETPVPROFILEINT", getProfInt},
    {"GETPVPROFSTRING", getProfString},
    {"GETSRVPROFSTRING", getServerString},
    {"WRITESRVPROFSTRING", writeServerString},
};

constinit const NativeFamily kIniFileFamily{"host/ini_files.cpp", kIniFileEntries};

}  // namespace morlac::host
