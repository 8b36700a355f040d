// Folders: listings with masks (DIRECTORY, ADIR), tests and removal, the
// permission bits, drive letters and the file dialogs that show nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "support/unicode.h"

namespace morlac::host {

using runtime::Value;

namespace {

// One entry of a folder listing, described as itself (a link is not
// followed).
struct FileItem {
    std::string name;
    int64_t size = 0;
    struct timespec modTime {};
    bool isDir = false;
};

// At most this many rows answer one listing; the offset suffix pages on.
constexpr size_t kMaxRows = 10'000;

// The folder and name mask of a listing path: the first element holding a
// wildcard starts the mask; without one the whole path is the folder.
std::pair<std::string, std::string> splitFolderMask(std::string_view path) {
    std::vector<std::string_view> elements;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        elements.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].find_first_of("*?[") == std::string_view::npos) continue;
        std::string folder;
        for (size_t k = 0; k < i; ++k) {
            if (elements[k].empty() && k != 0) continue;  // doubled separators vanish
            if (k != 0) folder += '/';
            folder += elements[k];
        }
        // A leading "/" alone names the root, not the current folder.
        if (folder.empty()) folder = i > 0 ? "/" : ".";
        std::string mask;
        for (size_t k = i; k < elements.size(); ++k) {
            if (k != i) mask += '/';
            mask += elements[k];
        }
        return {folder, mask};
    }
    return {std::string(path), std::string()};
}

// The entries of the folder a listing path names that its mask matches, in
// exact-name byte order; nullopt when the folder cannot be read or the
// path holds a zero byte.
std::optional<std::vector<FileItem>> listMatching(std::string_view rawPath, bool ignoreCase) {
    if (holdsZeroByte(rawPath)) return std::nullopt;
    const auto [folder, mask] = splitFolderMask(normPath(rawPath));
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto names = dir.valid() ? folderEntries(folder) : std::nullopt;
    if (!names) return std::nullopt;
    const NameMask wanted(mask, ignoreCase);
    std::vector<FileItem> items;
    items.reserve(names->size());
    for (std::string& name : *names) {
        struct stat st;
        if (!wanted.matches(name) || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        items.push_back({std::move(name), int64_t(st.st_size), st.st_mtim, S_ISDIR(st.st_mode)});
    }
    return items;
}

bool olderThan(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Stable sort on one key: 2 modification time, 3 size, anything else the
// lower-cased name. Ties keep exact-name order.
void sortItems(std::vector<FileItem>& items, int64_t order) {
    if (order == 2) {
        std::stable_sort(items.begin(), items.end(),
                         [](const FileItem& a, const FileItem& b) { return olderThan(a.modTime, b.modTime); });
    } else if (order == 3) {
        std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) { return a.size < b.size; });
    } else {
        std::vector<std::pair<std::string, size_t>> keys;
        keys.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(support::lowerCase(items[i].name), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FileItem> sorted;
        sorted.reserve(items.size());
        for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
        items = std::move(sorted);
    }
}

// The clock time of a change, HH:MM:SS in the local zone.
std::string clockOf(const struct timespec& modTime) {
    const int64_t micros = int64_t(modTime.tv_sec) * 1'000'000 + modTime.tv_nsec / 1000;
    const runtime::CivilTime civil =
        runtime::civilTime(runtime::Date{micros, runtime::localOffsetAt(modTime.tv_sec), true});
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", civil.hour, civil.minute, civil.second);
    return clock;
}

// The day of a change as a day (it equals Date() for a file changed today).
Value changeDay(const FileItem& item) { return runtime::newDate(runtime::Date::localDay(item.modTime.tv_sec)); }

Value directoryRow(const FileItem& item, bool upper) {
    return runtime::newArray({
        runtime::newString(upper ? support::upperCase(item.name) : item.name),
        runtime::newNumber(double(item.size)),
        changeDay(item),
        runtime::newString(clockOf(item.modTime)),
        runtime::newString(item.isDir ? "D" : "A"),
    });
}

// DIRECTORY(mask = "*.*", attributes, _, upper = .F., order = 1): rows of
// {name, size, date, time, "D" or "A"}. The names come as stored, so the
// folder joined with one opens that file, and the mask ignores letter case
// ("*.csv" lists Notas.CSV); upper .T. asks for upper-cased names.
Answer directory(VM&, Args args) {
    const std::string pattern = getArgString(args, 0, "*.*");
    const std::string letters = textArg(args, 1);
    const bool upper = optBool(args, 3, false);
    const int64_t order = runtime::saturateInt64(optNum(args, 4, 1));
    if (letters.find('V') != std::string::npos) return runtime::newArray();
    const auto [mask, offset] = splitOffset(pattern);
    auto listing = listMatching(mask, true);
    if (!listing) return runtime::newArray();
    const bool hidden = letters.find('H') != std::string::npos;
    const bool folders = letters.find_first_of("DS") != std::string::npos;
    std::erase_if(*listing, [&](const FileItem& item) {
        return (!hidden && item.name.starts_with(".")) || (item.isDir && !folders);
    });
    sortItems(*listing, order);
    const size_t skip = offset > 0 ? std::min(size_t(offset), listing->size()) : 0;
    const size_t count = std::min(listing->size() - skip, kMaxRows);
    std::vector<Value> rows;
    rows.reserve(count);
    for (size_t i = skip; i < skip + count; ++i) rows.push_back(directoryRow((*listing)[i], upper));
    return runtime::newArray(std::move(rows));
}

// The array argument i, when one was passed, filled with one value per
// entry: an empty array grows to hold them all, a sized one takes as many
// as it holds and keeps its length.
template <class Make>
void fillArray(Args args, size_t i, size_t count, Make make) {
    const Value& target = getArg(args, i);
    if (!target.isArray()) return;
    runtime::ArrayData& array = target.asArray();
    const size_t held = array.size();
    const size_t filled = held == 0 ? count : std::min(held, count);
    std::vector<Value> values;
    values.reserve(filled);
    for (size_t k = 0; k < filled; ++k) {
        values.push_back(make(k));
        runtime::shareInto(array, values.back());
    }
    std::vector<Value> dropped;  // freed after the lock is given back
    runtime::SharedLock lock(array);
    std::vector<Value>& elements = array.elements;
    if (elements.empty()) elements.resize(filled);
    for (size_t k = 0; k < filled && k < elements.size(); ++k) {
        dropped.push_back(std::move(elements[k]));
        elements[k] = std::move(values[k]);
    }
}

// ADIR(mask, aNames, aSizes, aDates, aTimes, aAttributes, lower = .T.): the
// number of entries the mask lists, and each array passed filled with their
// names, sizes, days of change, clock times and "D" or "A", in name order.
// Folders and names that begin with "." are listed only when aAttributes
// is passed (any value but Nil), and then first "." and "..".
Answer adir(VM&, Args args) {
    std::string pattern = args.empty() || args[0].isNil() ? std::string() : args[0].string();
    if (pattern.empty()) pattern = "*.*";
    const bool all = args.size() > 5 && !args[5].isNil();
    const bool lower = optBool(args, 6, true);
    const auto [mask, offset] = splitOffset(pattern);
    auto listing = listMatching(mask, false);
    if (!listing) return Value::number(0);
    if (!all) std::erase_if(*listing, [](const FileItem& item) { return item.isDir || item.name.starts_with("."); });
    sortItems(*listing, 1);
    if (all) {
        // The folder itself and its parent, described as the listing's
        // folder and its parent are.
        const std::string folder = splitFolderMask(normPath(mask)).first;
        std::vector<FileItem> dots;
        for (const char* dot : {".", ".."}) {
            struct stat st {};
            ::stat(joinPath(folder, dot).c_str(), &st);
            dots.push_back({dot, int64_t(st.st_size), st.st_mtim, true});
        }
        listing->insert(listing->begin(), std::make_move_iterator(dots.begin()), std::make_move_iterator(dots.end()));
    }
    const size_t skip = offset > 0 ? std::min(size_t(offset), listing->size()) : 0;
    const size_t count = std::min(listing->size() - skip, kMaxRows);
    const FileItem* rows = listing->data() + skip;
    fillArray(args, 1, count, [&](size_t k) {
        return runtime::newString(lower ? support::lowerCase(rows[k].name) : rows[k].name);
    });
    fillArray(args, 2, count, [&](size_t k) { return runtime::newNumber(double(rows[k].size)); });
    fillArray(args, 3, count, [&](size_t k) { return changeDay(rows[k]); });
    fillArray(args, 4, count, [&](size_t k) { return runtime::newString(clockOf(rows[k].modTime)); });
    fillArray(args, 5, count, [&](size_t k) { return runtime::newString(rows[k].isDir ? "D" : "A"); });
    return Value::number(double(count));
}

// DIRREMOVE(path): removes a file or an empty folder.
Answer dirRemove(VM&, Args args) {
    const std::string path = normPath(textArg(args, 0));
    return Value::logical(!holdsZeroByte(path) && ::remove(path.c_str()) == 0);
}

// EXISTDIR(path): an existing folder, links followed.
Answer existDir(VM&, Args args) {
    const std::string path = normPath(textArg(args, 0));
    struct stat st;
    return Value::logical(!holdsZeroByte(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The permission bits a mode number stands for: its digits read as octal
// (755 is rwxr-xr-x), or, when they are not octal, the number itself (493).
mode_t octalToFileMode(double x) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(x > -kLimit && x < kLimit)) return 0;       // NaN, infinities, huge values
    const double rounded = std::nearbyint(x);         // half to even, as printing with no decimals
    const int64_t digits = int64_t(rounded);
    int64_t value = 0;
    bool octal = true;
    int64_t rest = digits < 0 ? -digits : digits;
    int64_t scale = 1;
    while (rest > 0 && octal) {
        const int64_t digit = rest % 10;
        if (digit > 7 || scale > (int64_t(1) << 31)) {
            octal = false;
            break;
        }
        value += digit * scale;
        scale *= 8;
        rest /= 10;
    }
    if (octal && value > INT32_MAX) octal = false;
    if (!octal || digits < 0) value = int64_t(x);
    return mode_t(value & 0777);
}

// CHMOD(path, mode = 0).
Answer changeMode(VM&, Args args) {
    const std::string path = normPath(textArg(args, 0));
    return Value::logical(!holdsZeroByte(path) && ::chmod(path.c_str(), octalToFileMode(numArg(args, 1))) == 0);
}

// LISTDRIVES(_, _, kind = 0): the drive letters whose root exists; {"C:"}
// where there are none; Nil for a kind other than 0 or 1.
Answer listDrives(VM&, Args args) {
    const int64_t kind = wholeArg(args, 2);
    if (kind != 0 && kind != 1) return Value();
    std::vector<Value> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        struct stat st;
        if (::stat(root.c_str(), &st) == 0) drives.push_back(runtime::newString(root.substr(0, 2)));
    }
    if (drives.empty()) drives.push_back(runtime::newString("C:"));
    return runtime::newArray(std::move(drives));
}

// CGETFILE, TFILEDIALOG: no dialog to show; the empty text.
Answer noFileChosen(VM&, Args) { return runtime::newString(""); }

}  // namespace

constexpr NativeEntry kDirectoryEntries[] = {
    {"ADIR", adir},
    {"CGETFILE", noFileChosen},
    {"CHMOD", changeMode},
    {"DIRECTORY", directory},
    {"DIRREMOVE", dirRemove},
    {"EXISTDIR", existDir},
    {"LISTDRIVES", listDrives},
    {"TFILEDIALOG", noFileChosen},
};

constinit const NativeFamily kDirectoryFamily{"host/directories.cpp", kDirectoryEntries};

}  // namespace morlac::host
