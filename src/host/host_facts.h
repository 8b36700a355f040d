// What the host and the process tell about themselves: names, addresses, memory figures, the host id.
//
// Every probe asks the operating system again at each call; none keeps state.
// A probe that cannot get its answer gives the substitute its comment names,
// never an error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morlac::host {

// An environment variable, where an empty one counts as unset.
std::optional<std::string> envSet(const char* name);
// The first set variable of the list; empty when none is.
std::string firstSetEnv(std::initializer_list<const char*> names);

// The host name; nullopt when it cannot be read.
std::optional<std::string> hostName();
inline std::string hostnameOrEmpty() { return hostName().value_or(std::string()); }

// The account name of the user running the process; nullopt when the
// account cannot be found.
std::optional<std::string> accountName();
// The account name, else USER, else empty.
std::string currentUsername();

// The environment name: ZELVO_ENVIRONMENT, else GETENVSERVER, else "Default".
std::string currentEnvironmentName();
// The server's configuration file: ZELVO_APPSERVER_INI, else "appserver.ini".
std::string serverIniPath();
// LANG, else LC_ALL, else LC_CTYPE, else empty.
std::string currentLocale();
// LANGUAGE, else currentLocale().
std::string currentLocaleName();

// The folder of the running executable; empty when unknown.
std::string executableDir();
// Logical processors of the host (at least 1).
int logicalProcessors();

// The host id: "XXXX-XXXX", the first four bytes of a SHA-256 over the host
// name and the machine-id files, in upper-case hexadecimal.
std::string stableHostID();
// The same digest over given inputs (the host name, when known, and the
// contents of the machine-id files that could be read, in order).
std::string hostIDFrom(const std::optional<std::string>& hostName, const std::vector<std::string>& machineIds);

// --- addresses ---------------------------------------------------------

// One interface address: 16 bytes, an IPv4 address held IPv4-mapped.
struct IPAddress {
    uint8_t bytes[16] = {};
    bool v4 = false;  // written as IPv4 (an IPv4 address, or an IPv4-mapped one)

    static IPAddress fromV4(const uint8_t (&octets)[4]);
    static IPAddress fromV6(const uint8_t (&octets)[16]);
    // Parses dotted IPv4 or IPv6 text; nullopt when it is neither.
    static std::optional<IPAddress> parse(std::string_view text);

    bool isLoopback() const;
    // Dotted decimal for IPv4 (mapped or not), RFC 5952 otherwise.
    std::string text() const;
};

// Every address of every interface, interface by interface in index order.
// Empty when the interfaces cannot be listed.
std::vector<IPAddress> allInterfaceIPs();
// The same without loopback addresses.
std::vector<IPAddress> localInterfaceIPs();
std::vector<IPAddress> withoutLoopback(const std::vector<IPAddress>& all);

// The preferred local address: the first IPv4 one, else the first of any
// kind, else empty.
std::string firstNonLoopbackIP(const std::vector<IPAddress>& local);
// Whether an address counts as public (not private, loopback, link-local).
bool isPublicIP(const IPAddress& address);
// The first public address of the list, else empty.
std::string firstPublicIP(const std::vector<IPAddress>& local);

// One network interface that is up or has a hardware address.
struct InterfaceRow {
    std::string name;
    std::string hardwareAddress;  // aa:bb:cc:dd:ee:ff, empty when none
};
std::vector<InterfaceRow> interfaceRows();

// --- memory -------------------------------------------------------------

// /proc/meminfo as name -> kB; empty when the file cannot be read.
using Meminfo = std::map<std::string, double, std::less<>>;
Meminfo readMeminfo();
Meminfo parseMeminfo(std::string_view content);
// The entry, 0 when missing.
double meminfoValue(const Meminfo& info, std::string_view name);

// What the process's allocator reports, in bytes (0 where it has no figure).
struct AllocatorFigures {
    double reserved = 0;      // obtained from the operating system
    double live = 0;          // in allocated blocks
    double liveObjects = 0;   // allocated blocks
    double heapReserved = 0;  // address space of the heap
    double heapIdle = 0;      // heap bytes not in use
    double stackInUse = 0;
    double stackReserved = 0;
    double collectorMetadata = 0;
    double otherReserved = 0;
    double collections = 0;
};
AllocatorFigures allocatorFigures();

// "%.2f MB" of MemTotal, else of the reserved memory.
std::string memTotalMB(const Meminfo& info);

// Resident and virtual size of the process in kB, from /proc/self/status,
// else from the allocator (live and reserved bytes / 1024).
struct ProcessSizes {
    double residentKB = 0;
    double virtualKB = 0;
};
ProcessSizes procSelfStatusKB();
// The number of threads the process runs now (at least 1).
int threadCount();

// --- texts of the server information --------------------------------------

// The compact JSON of the OS details.
std::string srvOSDetailsJSON();
// The three-line OS info text.
std::string srvOSInfo();

// Civil local time of a Unix instant (seconds), as "DD/MM/YYYY HH:MM:SS".
std::string localStamp(int64_t unixSeconds);
// "8,<yy>,<month><day>,0" of a civil date, without leading zeros.
std::string remoteXVersionText(int year, int month, int day);
// Elapsed seconds as HH:MM:SS; the hours are not wrapped at a day, so a
// hundred hours read "100:00:00".
std::string elapsedText(int64_t seconds);

}  // namespace morlac::host
