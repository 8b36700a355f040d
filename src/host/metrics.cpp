// Metrics, memory reports, UUIDs, the ksyslog map, build strings and source line counts.
#include "host/metrics.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "host/private_files.h"
#include "host/process_wide.h"
#include "runtime/containers.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/json.h"
#include "support/text.h"
#include "vm/process_state.h"

namespace morlac::host {

using runtime::Value;

namespace {

// --- metric records ----------------------------------------------------------

struct Metric {
    std::string_view name;
    std::string_view description;
    std::string_view unit;
};

// The order here is a contract: memoryValues returns its figures by these positions, and
// metricsReadJSON pairs entry i with value i. A new memory metric has to go before "startdate",
// with kMemoryMetrics and memoryValues changed to match. An empty unit or description means that
// the member is left out of the record.
constexpr Metric kCatalogue[] = {
    {"memory_resident", "Resident Memory Usage", "kb"},
    {"memory_virtual", "Virtual Memory Usage", "kb"},
    {"memory_ram_total", "Memory Ram Total", "kb"},
    {"memory_ram_free", "Memory Ram Free (Available to Use)", "kb"},
    {"memory_ram_used", "Memory Ram Usage", "kb"},
    {"memory_swap_total", "Page File Total", "kb"},
    {"memory_swap_used", "Page File Used", "kb"},
    {"memory_swap_free", "Page File Free (Available to Use)", "kb"},
    {"startdate", "Date when the system was started", ""},
};
constexpr size_t kMemoryMetrics = 8;  // the first eight carry whole kB figures

// Both metric reports take their writer options from here, so names and texts are escaped the same
// way in each.
support::json::WriteOptions webJSON() {
    support::json::WriteOptions options;
    options.escaping = support::json::Escaping::Web;
    return options;
}

// The eight memory values in catalogue order, rounded half away from zero.
std::vector<double> memoryValues(const MetricInputs& in) {
    const Meminfo& info = in.meminfo;
    const double total = meminfoValue(info, "MemTotal");
    const double available = meminfoValue(info, "MemAvailable");
    // MemAvailable is preferred and MemFree stands in only when it is zero. With MemTotal 8000,
    // MemAvailable 5000 and MemFree 1000, free is 5000 and used is 3000. The two server reports
    // below choose differently: they take the lower of the two figures.
    const double free = available != 0 ? available : meminfoValue(info, "MemFree");
    const double swapTotal = meminfoValue(info, "SwapTotal");
    const double swapFree = meminfoValue(info, "SwapFree");
    std::vector<double> values = {in.sizes.residentKB, in.sizes.virtualKB, total, free, total - free,
                                  swapTotal, swapTotal - swapFree, swapFree};
    // Rounding comes after the subtractions, so a used figure is the rounded difference and not
    // the difference of two rounded figures.
    for (double& v : values) v = std::round(v);
    return values;
}

// A null value selects the start date as a string; otherwise the figure is written as an integer.
// The caller decides by catalogue position, so the pointer has to be null exactly for the entries
// that have no memory figure.
void writeRecord(support::json::Writer& w, const Metric& metric, const MetricInputs& in, const double* value) {
    w.beginObject();
    w.stringMember("name", metric.name);
    if (!metric.description.empty()) {
        w.stringMember("description", metric.description);
    }
    w.stringMember("collected_in", in.collectedIn);
    if (!metric.unit.empty()) {
        w.stringMember("unit", metric.unit);
    }
    w.key("value");
    if (value) {
        // The double is clamped into the int64 range, because a plain cast of an out-of-range
        // double is undefined.
        w.integer(runtime::saturateInt64(*value));
    } else {
        w.string(in.startDate);
    }
    w.endObject();
}

// The requested name is echoed so that the reader can tell which of several names failed. The
// record carries "error" in place of "value" and stays in the position of its request.
void writeInvalid(support::json::Writer& w, std::string_view name, const MetricInputs& in) {
    w.beginObject();
    w.stringMember("name", name);
    w.stringMember("collected_in", in.collectedIn);
    w.stringMember("error", "invalid metric");
    w.endObject();
}

// --- UUIDs -------------------------------------------------------------------

bool randomBytes(uint8_t* out, size_t n) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so the loop moves on by what
    // arrived and retries on EINTR. On false the buffer may be partly filled and must not be used.
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits: 32
// digits and 4 hyphens make the 36 reserved characters. The high half of a byte comes first, so
// 0x4f becomes "4f".
std::string uuidText(const uint8_t (&bytes)[16]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Counts up from the start instant in nanoseconds; shared by every VM.
std::atomic<int64_t>& uuidSequence() {
    // The static is initialised once, on the first call, even when several threads arrive
    // together; later calls only return the same counter.
    static std::atomic<int64_t> sequence{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             vm::processStartTime().time_since_epoch())
                                             .count()};
    return sequence;
}

Answer uuidRandom(VM&, Args) {
    uint8_t bytes[16];
    if (!randomBytes(bytes, sizeof bytes)) return Value();
    // The high half of byte 6 becomes 4 (the version) and the top two bits of byte 8 become 10
    // (the variant), as a random UUID requires. For example, 0xA7 in byte 6 turns into 0x47 and
    // 0xFF in byte 8 into 0xBF. The other 122 bits stay random.
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    return runtime::newString(uuidText(bytes));
}

// The first 48 bits count up by one per call in the whole process, so
// successive ids sort in the order they were made.
Answer uuidRandomSeq(VM&, Args) {
    // The atomic add gives concurrent callers different numbers; relaxed order is enough because
    // no other data is published through the counter. The number is taken before the random bytes
    // are read, so a call that fails there leaves a gap.
    const uint64_t n = uint64_t(uuidSequence().fetch_add(1, std::memory_order_relaxed)) + 1;
    uint8_t bytes[16];
    // The highest byte goes first, since text order follows byte order: byte 0 takes bits 40 to 47
    // and byte 5 takes bits 0 to 7. Bits above 47 are dropped.
    for (int i = 0; i < 6; ++i) bytes[i] = uint8_t(n >> (8 * (5 - i)));
    // Version 4 with the rest of the third group fixed at zero, so that group always reads "4000".
    // Only the last eight bytes are random, less the two variant bits.
    bytes[6] = 0x40;
    bytes[7] = 0x00;
    if (!randomBytes(bytes + 8, 8)) return Value();
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    return runtime::newString(uuidText(bytes));
}

// --- ksyslog -------------------------------------------------------------------

struct Ksyslog {
    // Guards keys; SETKSYSLOG and DELKSYSLOG both hold it whenever they touch the map.
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> keys;
};

Ksyslog& ksyslog() { return processWide<Ksyslog>(); }

// The file: KSYSLOG as given, else a fixed name in the temporary folder,
// which other users can write too, so that one is opened guarded.
struct KsyslogPath {
    std::string path;
    bool guarded;
};

// The path is worked out anew on each call. The guarded flag has to travel with it to
// openPrivateAppend and removePrivateFile, so that writing and removal treat the file alike.
KsyslogPath ksyslogPath() {
    if (auto explicitPath = envSet("KSYSLOG")) return {*explicitPath, false};
    return {tempFolder() + "/zelvo_ksyslog.log", true};
}

// The map records the key even when the file cannot be opened or written, and the caller gets the
// same empty Value either way. Setting a key again replaces its map entry but appends a further
// line to the file.
Answer setKsyslog(VM&, Args args) {
    std::string key = getArgString(args, 0, "");
    std::string value = getArgString(args, 1, "");
    if (key.empty()) return Value();
    KsyslogPath file;
    {
        // The path is copied out under the lock, and the file is written after the lock is
        // released, so slow file work does not hold up other callers.
        std::lock_guard lock(ksyslog().mutex);
        ksyslog().keys[key] = value;
        file = ksyslogPath();
    }
    int fd = openPrivateAppend(file.path, file.guarded);
    if (fd >= 0) {
        // The whole record is built first and handed over in one writeAll call; key "A" with value
        // "1" gives "[A 1]" and a line feed.
        const std::string line = "[" + key + " " + value + "]\n";
        (void)writeAll(fd, line.data(), line.size());
        ::close(fd);
    }
    return Value();
}

// Removing a key leaves its lines in the file; the file itself goes once the map is empty. That
// test also runs when the key was unknown, so a call on an already empty map tries to remove the
// file too. The lock is held until the removal is over.
Answer delKsyslog(VM&, Args args) {
    std::string key = getArgString(args, 0, "");
    std::lock_guard lock(ksyslog().mutex);
    if (auto it = ksyslog().keys.find(key); it != ksyslog().keys.end()) ksyslog().keys.erase(it);
    if (ksyslog().keys.empty()) {
        KsyslogPath file = ksyslogPath();
        removePrivateFile(file.path, file.guarded);
    }
    return Value();
}

// --- memory reports ------------------------------------------------------------

std::string format(const char* pattern, auto... values) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    // snprintf returns the length the full text would have had, not what was stored. A result of
    // 600 is therefore cut to the 511 characters that the buffer holds before its zero byte.
    return n < 0 ? std::string() : std::string(buffer, std::min(size_t(n), sizeof buffer - 1));
}

std::string stampNow(bool withMillis) {
    using namespace std::chrono;
    // Seconds and milliseconds both come from this one clock reading, so they cannot fall on
    // different sides of a second. A count of 1700000123456 microseconds gives second 1700000 and
    // the suffix ".123".
    const int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    std::string out = localStamp(micros / 1'000'000);
    if (withMillis) out += format(".%03d", int(micros / 1000 % 1000));
    return out;
}

std::string startStamp() {
    using namespace std::chrono;
    return localStamp(duration_cast<seconds>(vm::processStartTime().time_since_epoch()).count());
}

Answer metricsName(VM&, Args args) {
    std::optional<std::string> json = metricsNameJSON(boolArg(args, 0));
    return json ? runtime::newString(*json) : Value();
}

Answer metricsRead(VM&, Args args) {
    MetricInputs inputs{procSelfStatusKB(), readMeminfo(), stampNow(true), startStamp()};
    std::vector<std::string_view> requested;
    // The views in requested point into these strings. A deque keeps its elements in place as it
    // grows, whereas a growing vector would move them and leave earlier views dangling.
    std::deque<std::string> texts;  // the texts of requested names that are not strings
    const Value& names = getArg(args, 0);
    // An argument that is not an array leaves the list empty, just as an empty array does, and
    // metricsReadJSON then writes the whole catalogue.
    if (names.isArray()) {
        for (const Value& name : names.asArray().elements)
            requested.push_back(name.isString() ? name.stringView() : std::string_view(texts.emplace_back(name.string())));
    }
    std::optional<std::string> json = metricsReadJSON(inputs, &requested);
    return json ? runtime::newString(*json) : Value();
}

Answer getSrvMemInfo(VM&, Args) {
    const Meminfo info = readMeminfo();
    const bool hasTotal = info.contains("MemTotal");
    const bool hasFree = info.contains("MemFree");
    const bool hasAvailable = info.contains("MemAvailable");
    if (hasTotal && (hasFree || hasAvailable)) {
        // The lower of MemFree and MemAvailable counts as free when both are present; otherwise
        // the one that exists does. With MemFree 2048 and MemAvailable 1024 the report shows 1.00
        // MB free.
        double free = hasFree ? meminfoValue(info, "MemFree") : meminfoValue(info, "MemAvailable");
        if (hasFree && hasAvailable && meminfoValue(info, "MemAvailable") < free) free = meminfoValue(info, "MemAvailable");
        const double total = meminfoValue(info, "MemTotal");
        const double swapTotal = meminfoValue(info, "SwapTotal");
        const double swapFree = meminfoValue(info, "SwapFree");
        return runtime::newString(format(
            "Physical memory . %10.2f MB.   Used %10.2f MB.   Free %10.2f MB.\n"
            "Paging file ..... %10.2f MB.   Used %10.2f MB.   Free %10.2f MB.",
            total / 1024, (total - free) / 1024, free / 1024, swapTotal / 1024, (swapTotal - swapFree) / 1024,
            swapFree / 1024));
    }
    // Without usable system figures the report describes the allocator instead: reserved bytes as
    // the total and live bytes as used. This text is a single line with a closing line feed and
    // has no paging figures.
    const AllocatorFigures figures = allocatorFigures();
    constexpr double kMB = 1024.0 * 1024.0;
    return runtime::newString(format("Physical memory . %10.2f MB.   Used %10.2f MB.   Free %10.2f MB.\n",
                                     figures.reserved / kMB, figures.live / kMB,
                                     (figures.reserved - figures.live) / kMB));
}

Answer getSrvGlbInfo(VM&, Args) {
    const Meminfo info = readMeminfo();
    const AllocatorFigures figures = allocatorFigures();
    const double total = meminfoValue(info, "MemTotal");
    double free = meminfoValue(info, "MemFree");
    const double available = meminfoValue(info, "MemAvailable");
    // A zero MemAvailable is ignored here, so that it cannot pull the free figure down to nothing.
    if (available > 0 && available < free) free = available;
    std::string text = "----------- Total Thread Count ------------\n";
    text += format("                 Total Threads ... %d\n", threadCount());
    text += format("                        Thread ... %d\n", threadCount());
    text += "           Global List Info -------------\n";
    text += format("      SymTab List ...       %.2f KB. Count %lld\n", figures.reserved / 1024,
                   static_cast<long long>(figures.liveObjects));
    text += "----------- OS Memory Summary -------------\n";
    text += format("Physical memory . %10.2f MB.    Used %10.2f MB.   Free %10.2f MB.\n", total / 1024,
                   (total - free) / 1024, free / 1024);
    text += "----------- APP Memory Summary ------------\n";
    text += format("Service Resident Memory ... %10.2f MB.\n", figures.live / 1024 / 1024);
    return runtime::newString(text);
}

// SHOWINFMEM(cMessage, aPools): fills the caller's array in place with the
// allocator's pools, {0, 0} past the sixth; its length never changes.
Answer showInfMem(VM&, Args args) {
    std::string message = getArgString(args, 0, "");
    if (!message.empty()) {
        std::string line = "[ShowInfMem] " + message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    const Value& pools = getArg(args, 1);
    if (pools.isArray()) {
        const AllocatorFigures f = allocatorFigures();
        // One row per pool: the first column is divided by 1024, the second is passed on as the
        // allocator reports it.
        const double table[6][2] = {
            {f.live / 1024, f.liveObjects},          {f.heapReserved / 1024, f.heapIdle},
            {f.stackInUse / 1024, f.stackReserved},  {f.collectorMetadata / 1024, f.collections},
            {f.otherReserved / 1024, 0},             {f.reserved / 1024, 0},
        };
        std::vector<Value>& elements = pools.asArray().elements;
        // The caller's length sets how many pools are shown: an array of two receives only the
        // first two rows. Each element is replaced by a new pair, whatever it held before.
        for (size_t i = 0; i < elements.size(); ++i) {
            double first = i < 6 ? table[i][0] : 0, second = i < 6 ? table[i][1] : 0;
            elements[i] = runtime::newArray({Value::number(first), Value::number(second)});
        }
    }
    return Value::logical(true);
}

// --- builds and lines -------------------------------------------------------

// A signed decimal: an optional sign, then digits only; beyond the int64
// range it clamps to the nearest end; anything else is 0.
int64_t buildPiece(std::string_view piece) {
    piece = support::trimUnicodeSpace(piece);
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return 0;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        // Tests before multiplying whether the next digit would take the magnitude past 2^63, the
        // largest one needed (for INT64_MIN). After 922337203685477580 a digit 8 still fits and a
        // 9 overflows. The loop goes on after an overflow because a later character that is no
        // digit must still make the result 0.
        if (magnitude > (uint64_t(INT64_MAX) + 1 - unsigned(c - '0')) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + unsigned(c - '0');
    }
    if (negative) return overflow || magnitude > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(magnitude);
    return overflow || magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(magnitude);
}

std::vector<int64_t> buildNumbers(std::string_view text) {
    std::vector<int64_t> numbers(4, 0);
    size_t start = 0;
    // After the last piece start is one past the end, which stops the loop before substr could
    // throw. A text ending in a dot leaves start equal to the size and yields one more, empty
    // piece, which counts as 0.
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        numbers[size_t(i)] = buildPiece(text.substr(start, dot - start));
        start = dot + 1;
    }
    return numbers;
}

Answer cmpBuildStr(VM&, Args args) {
    return Value::number(compareBuilds(getArgString(args, 0, ""), getArgString(args, 1, "")));
}

Answer getBuild(VM&, Args) { return runtime::newString("17.2.0.1"); }

// GETLINESPROG(cFile): the line feeds of the file, plus one for a last line
// without one; read in pieces, so any size costs the same memory.
Answer getLinesProg(VM&, Args args) {
    std::string path = getArgString(args, 0, "");
    if (path.empty()) return Value::number(0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Value::number(0);
    double lines = 0;
    // Starting with a line feed makes an empty file count 0 lines. "a", line feed, "b" counts 2:
    // one line feed plus the unfinished last line.
    char last = '\n';
    bool any = false;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A read error discards the lines counted so far, so a partial count is not reported.
            return Value::number(0);
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
        last = buffer[n - 1];
        any = true;
    }
    ::close(fd);
    if (any && last != '\n') lines += 1;
    return Value::number(lines);
}

}  // namespace

std::optional<std::string> metricsNameJSON(bool withVersion) {
    std::string out;
    support::json::Writer w(out, webJSON());
    w.beginObject();
    w.key("names");
    w.beginArray();
    for (const Metric& metric : kCatalogue) w.string(metric.name);
    w.endArray();
    if (withVersion) {
        w.integerMember("version", 0);
    }
    w.endObject();
    if (!w.status().ok()) return std::nullopt;
    return out;
}

std::optional<std::string> metricsReadJSON(const MetricInputs& inputs, const std::vector<std::string_view>* requested) {
    const std::vector<double> values = memoryValues(inputs);
    std::string out;
    support::json::Writer w(out, webJSON());
    w.beginArray();
    w.beginObject();
    w.key("metrics");
    w.beginArray();
    // Passes a figure for the first kMemoryMetrics entries and null for the rest, which makes
    // writeRecord use the start date.
    auto record = [&](size_t i) { writeRecord(w, kCatalogue[i], inputs, i < kMemoryMetrics ? &values[i] : nullptr); };
    if (!requested || requested->empty()) {
        for (size_t i = 0; i < std::size(kCatalogue); ++i) record(i);
    } else {
        // Records follow the order of the request, and a name given twice gets two records. Names
        // are compared exactly, case included.
        for (std::string_view name : *requested) {
            size_t found = 0;
            while (found < std::size(kCatalogue) && kCatalogue[found].name != name) ++found;
            if (found < std::size(kCatalogue)) {
                record(found);
            } else {
                writeInvalid(w, name, inputs);
            }
            // Checked after each record so that a very long request list stops early instead of
            // building the whole text first. The test at the end covers the catalogue branch and
            // the closing brackets.
            if (out.size() > runtime::kMaxStringBytes) return std::nullopt;
        }
    }
    w.endArray();
    w.integerMember("version", 0);
    w.endObject();
    w.endArray();
    if (!w.status().ok() || out.size() > runtime::kMaxStringBytes) return std::nullopt;
    return out;
}

int compareBuilds(std::string_view a, std::string_view b) {
    const std::vector<int64_t> left = buildNumbers(a), right = buildNumbers(b);
    for (size_t i = 0; i < 4; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

// Binds the names used in the language to the functions above; a new built-in of this file needs
// its row here.
constexpr NativeEntry kMetricsEntries[] = {
    {"CMPBUILDSTR", cmpBuildStr},
    {"DELKSYSLOG", delKsyslog},
    {"GETBUILD", getBuild},
    {"GETLINESPROG", getLinesProg},
    {"GETSRVGLBINFO", getSrvGlbInfo},
    {"GETSRVMEMINFO", getSrvMemInfo},
    {"METRICSNAME", metricsName},
    {"METRICSREAD", metricsRead},
    {"SETKSYSLOG", setKsyslog},
    {"SHOWINFMEM", showInfMem},
    {"UUIDRANDOM", uuidRandom},
    {"UUIDRANDOMSEQ", uuidRandomSeq},
};

// constinit makes the compiler insist on constant initialisation, so the family is complete before
// any dynamic initialiser runs.
constinit const NativeFamily kMetricsFamily{"host/metrics.cpp", kMetricsEntries};

}  // namespace morlac::host
