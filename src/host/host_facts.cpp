// The host probes: names, users, addresses, memory figures and the host id, read afresh at each call.
#include "host/host_facts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/json.h"
#include "support/sha256.h"
#include "support/text.h"

namespace morlac::host {

namespace {

// The bytes of a small file read to its end (/proc files report no size);
// nullopt when it cannot be opened or read. Reading stops at cap bytes.
std::optional<std::string> readSmallFile(const char* path, size_t cap = size_t(1) << 20) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[8192];
    // The size is tested before each read, so a file longer than cap comes back cut at cap bytes,
    // not refused.
    while (content.size() < cap) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read broken off by a signal has delivered nothing, so it is simply tried again; any
        // other failure drops what was gathered, and callers never see a partial text as a whole
        // one.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // The last chunk may overshoot the cap. With the default 1 MiB cap and 1,048,000 bytes
        // held, only 576 bytes of the next 8,192-byte chunk are kept.
        content.append(buffer, std::min(size_t(n), cap - content.size()));
    }
    ::close(fd);
    return content;
}

// Two digits per byte, high half first, so leading zeros stay: the bytes 0A F3 give "0AF3".
std::string hexUpper(const uint8_t* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A decimal number as strtod reads it, filling the whole text.
std::optional<double> parseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod needs a terminated text, which a string_view does not promise, hence the copy.
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(copy.c_str(), &end);
    // Anything left over refuses the text: "12kB" stops at the "k" and gives nullopt, where strtod
    // alone would report 12.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// "Name: <number> kB" after the name: the number, when the line has that shape.
std::optional<double> scanKB(std::string_view rest) {
    // Traced for "VmStk:\t     132 kB": the rest trims to "132 kB", the first blank is at 3, what
    // follows trims to "kB", and "132" is parsed. A line without a unit, or with another one,
    // gives nullopt.
    rest = support::trim(rest, " \t");
    size_t blank = rest.find_first_of(" \t");
    if (blank == std::string_view::npos) return std::nullopt;
    if (support::trim(rest.substr(blank), " \t") != "kB") return std::nullopt;
    return parseDecimal(rest.substr(0, blank));
}

// The status line's kB figure for a field ("VmStk:"); 0 when absent.
double statusKB(std::string_view status, std::string_view field) {
    double value = 0;
    size_t start = 0;
    while (start < status.size()) {
        size_t end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        // The field must include its colon, or a longer name with the same beginning would match
        // too. A matching line of another shape counts as 0, and the last matching line decides.
        if (line.starts_with(field)) value = scanKB(line.substr(field.size())).value_or(0);
        // Steps over the newline. For a last line without one, start lands past the end and the
        // loop stops.
        start = end + 1;
    }
    return value;
}

bool allZero(const unsigned char* bytes, size_t n) {
    return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

// Interface index by name (an alias "eth0:1" counts as its interface); 0
// when unknown, which sorts first.
unsigned interfaceIndex(const char* name) {
    std::string base(name);
    if (size_t colon = base.find(':'); colon != std::string::npos) base.resize(colon);
    return if_nametoindex(base.c_str());
}

// Owns the list getifaddrs allocates. When the call fails head stays null, so a walk over the list
// finds no entries instead of an error.
struct IfaddrsList {
    ifaddrs* head = nullptr;
    IfaddrsList() {
        if (getifaddrs(&head) != 0) head = nullptr;
    }
    ~IfaddrsList() {
        if (head) freeifaddrs(head);
    }
    // Copying is barred because two owners of one head would free the list twice.
    IfaddrsList(const IfaddrsList&) = delete;
    IfaddrsList& operator=(const IfaddrsList&) = delete;
};

// The entries of the interface list in interface order, each interface's
// entries in the order the system gave them.
std::vector<const ifaddrs*> entriesByInterface(const IfaddrsList& list) {
    // The index is looked up once per entry here, so the sort compares plain numbers and makes no
    // system calls. The pointers lead into the list, which must outlive the returned vector.
    std::vector<std::pair<unsigned, const ifaddrs*>> entries;
    for (const ifaddrs* entry = list.head; entry; entry = entry->ifa_next)
        entries.emplace_back(entry->ifa_name ? interfaceIndex(entry->ifa_name) : 0u, entry);
    // The sort has to be stable: entries of one interface share an index, and only stability keeps
    // them in the system's order, on which the choice of a first address rests.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const ifaddrs*> ordered;
    for (const auto& [index, entry] : entries) ordered.push_back(entry);
    return ordered;
}

}  // namespace

// A variable set to the empty text counts as not set, so callers fall through to their next source
// or default.
std::optional<std::string> envSet(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The order of the names is their precedence; the empty text means that none of them is set.
std::string firstSetEnv(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = envSet(name)) return *value;
    return {};
}

std::optional<std::string> hostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // gethostname may leave a cut name unterminated. Offering it one byte less than the zeroed
    // buffer holds keeps a final zero in place.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    return std::string(buffer);
}

// Looks up the account of the effective user id, which differs from the real one in a set-user-id
// process. Nullopt covers both a failed lookup and an id with no account.
std::optional<std::string> accountName() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for "no fixed limit"; 16,384 bytes is then the first try.
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int status = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means that the entry's texts did not fit. The buffer doubles until it has reached
        // 1 MiB; after that ERANGE is treated as a failure, which bounds the loop.
        if (status == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || !found || !found->pw_name) return std::nullopt;
        // pw_name points into the local buffer, so the name must be copied out before returning.
        return std::string(found->pw_name);
    }
}

std::string currentUsername() {
    // The account database comes first; USER, which whoever starts the process can set freely,
    // serves only when the lookup gives nothing.
    if (auto name = accountName()) return *name;
    return envSet("USER").value_or(std::string());
}

std::string currentEnvironmentName() {
    std::string name = firstSetEnv({"ZELVO_ENVIRONMENT", "GETENVSERVER"});
    return name.empty() ? "Default" : name;
}

std::string serverIniPath() { return envSet("ZELVO_APPSERVER_INI").value_or("appserver.ini"); }

std::string currentLocale() { return firstSetEnv({"LANG", "LC_ALL", "LC_CTYPE"}); }

std::string currentLocaleName() {
    if (auto language = envSet("LANGUAGE")) return *language;
    return currentLocale();
}

std::string executableDir() {
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither terminates the text nor reports truncation. A count equal to the buffer
        // size may be a cut path, so only a smaller count is accepted; otherwise the buffer
        // doubles, up to 65,536 bytes.
        if (size_t(n) < buffer.size()) {
            std::string path(buffer.data(), size_t(n));
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            // "/opt/app/srv" gives "/opt/app". For "/srv" the slash is at 0 and cutting there
            // would leave nothing, so the root is named outright.
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        if (buffer.size() >= (size_t(1) << 16)) return {};
        buffer.resize(buffer.size() * 2);
    }
}


int logicalProcessors() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the floor of 1 lets callers divide by the count or size a pool
    // with it.
    return count > 0 ? int(count) : 1;
}

// Hashes the name and each id, every part closed by "|", and shows the first four digest bytes as
// XXXX-XXXX. The name "box" and the id "abc\n" feed "box|abc|". A change to the order, trimming or
// separators changes the id of every host.
std::string hostIDFrom(const std::optional<std::string>& name, const std::vector<std::string>& machineIds) {
    std::string fed = name.value_or("");
    fed += '|';
    for (const std::string& id : machineIds) {
        fed += support::trimUnicodeSpace(id);
        fed += '|';
    }
    const std::array<uint8_t, 32> digest = support::sha256(fed);
    return hexUpper(digest.data(), 2) + "-" + hexUpper(digest.data() + 2, 2);
}

std::string stableHostID() {
    std::vector<std::string> ids;
    // An unreadable file is skipped, not fed as an empty part, so a host holding just one of the
    // two files gets the same id whichever path it is under. Two files with the same content are
    // both fed.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (auto content = readSmallFile(path)) ids.push_back(std::move(*content));
    return hostIDFrom(hostName(), ids);
}

// --- addresses -------------------------------------------------------------

IPAddress IPAddress::fromV4(const uint8_t (&octets)[4]) {
    IPAddress address;
    // IPv4 is kept in the IPv6-mapped layout: ff ff at bytes 10 and 11, the four octets from byte
    // 12. The other methods read IPv4 octets at that offset.
    address.bytes[10] = address.bytes[11] = 0xff;
    std::memcpy(address.bytes + 12, octets, 4);
    address.v4 = true;
    return address;
}

IPAddress IPAddress::fromV6(const uint8_t (&octets)[16]) {
    IPAddress address;
    std::memcpy(address.bytes, octets, 16);
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    address.v4 = std::memcmp(octets, kMappedPrefix, 12) == 0;
    return address;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    std::string copy(text);
    uint8_t v4[4];
    // inet_pton takes bare addresses only: a port, a prefix length or a zone such as
    // "fe80::1%eth0" ends in nullopt.
    if (inet_pton(AF_INET, copy.c_str(), v4) == 1) return fromV4(v4);
    uint8_t v6[16];
    if (inet_pton(AF_INET6, copy.c_str(), v6) == 1) return fromV6(v6);
    return std::nullopt;
}

bool IPAddress::isLoopback() const {
    if (v4) return bytes[12] == 127;
    static constexpr uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(bytes, kLoopback, 16) == 0;
}

std::string IPAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (v4) {
        inet_ntop(AF_INET, bytes + 12, buffer, sizeof buffer);
    } else {
        inet_ntop(AF_INET6, bytes, buffer, sizeof buffer);
    }
    return buffer;
}

std::vector<IPAddress> allInterfaceIPs() {
    IfaddrsList list;
    std::vector<IPAddress> addresses;
    for (const ifaddrs* entry : entriesByInterface(list)) {
        const sockaddr* address = entry->ifa_addr;
        // An interface entry can come without an address, so the pointer is tested before the
        // family is read. Families other than IPv4 and IPv6 are passed over below.
        if (!address) continue;
        if (address->sa_family == AF_INET) {
            uint8_t octets[4];
            std::memcpy(octets, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
            addresses.push_back(IPAddress::fromV4(octets));
        } else if (address->sa_family == AF_INET6) {
            uint8_t octets[16];
            std::memcpy(octets, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
            addresses.push_back(IPAddress::fromV6(octets));
        }
    }
    return addresses;
}

std::vector<IPAddress> withoutLoopback(const std::vector<IPAddress>& all) {
    std::vector<IPAddress> local;
    for (const IPAddress& address : all)
        if (!address.isLoopback()) local.push_back(address);
    return local;
}

std::vector<IPAddress> localInterfaceIPs() { return withoutLoopback(allInterfaceIPs()); }

std::string firstNonLoopbackIP(const std::vector<IPAddress>& local) {
    for (const IPAddress& address : local)
        if (address.v4) return address.text();
    return local.empty() ? std::string() : local.front().text();
}

bool isPublicIP(const IPAddress& address) {
    const uint8_t* b = address.bytes;
    if (address.isLoopback()) return false;
    if (address.v4) {
        const uint8_t* v4 = b + 12;
        if (v4[0] == 10) return false;                                  // 10.0.0.0/8
        // The mask keeps the upper four bits, so the second octet may be 16 to 31: 20 (0x14) masks
        // to 16 and matches, 32 (0x20) does not.
        if (v4[0] == 172 && (v4[1] & 0xf0) == 16) return false;         // 172.16.0.0/12
        if (v4[0] == 192 && v4[1] == 168) return false;                 // 192.168.0.0/16
        if (v4[0] == 169 && v4[1] == 254) return false;                 // link-local unicast
        if (v4[0] == 224 && v4[1] == 0 && v4[2] == 0) return false;     // link-local multicast
        return true;
    }
    // Dropping the lowest bit lets one test cover both fc and fd as the first byte.
    if ((b[0] & 0xfe) == 0xfc) return false;                            // fc00::/7
    // Only the top two bits of the second byte belong to the prefix, so fe80 through febf match.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;            // fe80::/10
    if (b[0] == 0xff && b[1] == 0x02) return false;                     // ff02::/16
    return true;
}

std::string firstPublicIP(const std::vector<IPAddress>& local) {
    for (const IPAddress& address : local)
        if (isPublicIP(address)) return address.text();
    return {};
}

std::vector<InterfaceRow> interfaceRows() {
    IfaddrsList list;
    std::vector<InterfaceRow> rows;
    for (const ifaddrs* entry : entriesByInterface(list)) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        std::string hardware;
        // sll_halen can exceed the eight bytes sll_addr holds, as with 20-byte InfiniBand
        // addresses; the clamp keeps the loop inside the array.
        size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        // An all-zero address, which the loopback interface reports, is treated as having no
        // hardware address.
        if (length > 0 && !allZero(link->sll_addr, length)) {
            char byte[4];
            for (size_t i = 0; i < length; ++i) {
                std::snprintf(byte, sizeof byte, "%02x", link->sll_addr[i]);
                if (i) hardware += ':';
                hardware += byte;
            }
        }
        // An interface is left out only when it is both down and without a hardware address; one
        // that is up stays, with an empty text.
        if (!(entry->ifa_flags & IFF_UP) && hardware.empty()) continue;
        rows.push_back({entry->ifa_name, std::move(hardware)});
    }
    return rows;
}

// --- memory ----------------------------------------------------------------

Meminfo parseMeminfo(std::string_view content) {
    Meminfo info;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        // Advanced before the checks below, because their continue would otherwise read the same
        // line forever.
        start = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view rest = support::trimLeft(line.substr(colon + 1));
        // Only the first word is taken and the unit is ignored: "MemTotal:  16384256 kB" stores
        // 16384256 under "MemTotal", and a plain count without a unit is stored as well.
        std::string_view field = rest.substr(0, rest.find_first_of(support::kAsciiSpace));
        std::optional<double> value = parseDecimal(field);
        if (!value) continue;
        info[std::string(support::trim(line.substr(0, colon)))] = *value;
    }
    return info;
}

Meminfo readMeminfo() {
    auto content = readSmallFile("/proc/meminfo");
    return content ? parseMeminfo(*content) : Meminfo{};
}

double meminfoValue(const Meminfo& info, std::string_view name) {
    auto it = info.find(name);
    // An absent name reads as 0, just like a real zero; a caller that must tell them apart
    // searches the map itself, as memTotalMB does.
    return it == info.end() ? 0.0 : it->second;
}

AllocatorFigures allocatorFigures() {
    struct mallinfo2 info = mallinfo2();
    AllocatorFigures figures;
    // glibc counts blocks it maps separately (hblkhd) outside its arenas, so they are added here
    // and again to the live bytes below.
    figures.heapReserved = double(info.arena) + double(info.hblkhd);
    figures.heapIdle = double(info.fordblks);
    figures.reserved = figures.heapReserved;
    figures.live = double(info.uordblks) + double(info.hblkhd);
    figures.liveObjects = 0;  // glibc keeps no count of blocks
    if (auto status = readSmallFile("/proc/self/status")) {
        // The status file counts in kB while the other figures are bytes.
        double stack = statusKB(*status, "VmStk:") * 1024;
        figures.stackInUse = stack;
        figures.stackReserved = stack;
    }
    return figures;
}

std::string memTotalMB(const Meminfo& info) {
    double megabytes;
    if (auto it = info.find("MemTotal"); it != info.end()) {
        // MemTotal is in kB, so one division gives megabytes: 16384256 becomes "16000.25 MB". The
        // allocator's figure in the fallback is in bytes and needs two.
        megabytes = it->second / 1024;
    } else {
        megabytes = allocatorFigures().reserved / 1024 / 1024;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f MB", megabytes);
    return buffer;
}

ProcessSizes procSelfStatusKB() {
    ProcessSizes sizes;
    if (auto status = readSmallFile("/proc/self/status")) {
        sizes.residentKB = statusKB(*status, "VmRSS:");
        sizes.virtualKB = statusKB(*status, "VmSize:");
        // One figure above zero is enough to trust the file's answer; the allocator's figures,
        // turned from bytes into kB, stand in only when both are zero or the file is unreadable.
        if (sizes.residentKB > 0 || sizes.virtualKB > 0) return sizes;
    }
    AllocatorFigures figures = allocatorFigures();
    return {figures.live / 1024, figures.reserved / 1024};
}

int threadCount() {
    int count = 0;
    if (auto status = readSmallFile("/proc/self/status")) {
        // The newline in the search text ties the match to the start of a line. The 9 skips that
        // newline and "Threads:", and atoi passes over the blanks before the number.
        size_t at = status->find("\nThreads:");
        if (at != std::string::npos) count = std::atoi(status->c_str() + at + 9);
    }
    return std::max(count, 1);
}

// --- texts -------------------------------------------------------------------

std::string srvOSDetailsJSON() {
    std::string out;
    support::json::WriteOptions options;
    options.escaping = support::json::Escaping::Web;
    options.sortMembers = true;
    support::json::Writer writer(out, options);
    writer.beginObject();
    writer.stringMember("arch", "amd64");
    writer.stringMember("hostname", hostnameOrEmpty());
    writer.stringMember("os", "windows");
    writer.stringMember("platform", "windows (x86_64)");
    writer.stringMember("version", "windows amd64");
    writer.stringMember("compiler", "g++ " __VERSION__);
    writer.endObject();
    // A failed writer may leave an incomplete text in out, so an empty object is returned instead
    // and callers still get valid JSON.
    return writer.status().ok() ? out : "{}";
}

std::string srvOSInfo() {
    return "OS Version .........: windows amd64\nOS Platform ........: windows (x86_64)\nOS Version Info ....: " +
           envSet("OSVERSION").value_or(std::string());
}

std::string localStamp(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm parts{};
    // localtime_r fails when the year does not fit its int field; the stamp is then empty.
    if (!localtime_r(&t, &parts)) return {};
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &parts);
    return buffer;
}

std::string remoteXVersionText(int year, int month, int day) {
    char buffer[48];
    // Month and day are joined without padding: 2024, 3, 7 gives "8,24,37,0".
    std::snprintf(buffer, sizeof buffer, "8,%d,%d%d,0", year % 100, month, day);
    return buffer;
}

std::string elapsedText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buffer[48];
    // Hours are not wrapped into days: 93,784 seconds gives "26:03:04". Negative input was raised
    // to 0 above and gives "00:00:00".
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buffer;
}

}  // namespace morlac::host
