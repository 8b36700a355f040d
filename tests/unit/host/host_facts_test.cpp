// The host probes on given inputs: the host id, the address choices, the
// meminfo reader, the version and elapsed texts, the metric records and the
// build comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_facts.h"
#include "host/metrics.h"

namespace morlac::host {
namespace {

// A text that does not parse fails the calling test without stopping it and is left out, so the
// result keeps the order of the list but may be shorter.
std::vector<IPAddress> addresses(std::initializer_list<const char*> texts) {
    std::vector<IPAddress> out;
    for (const char* text : texts) {
        std::optional<IPAddress> address = IPAddress::parse(text);
        EXPECT_TRUE(address) << text;
        // The EXPECT above does not end the function, so this check keeps an empty optional from
        // being dereferenced.
        if (address) out.push_back(*address);
    }
    return out;
}

TEST(HostId, DigestOfHostNameAndMachineIds) {
    EXPECT_EQ(hostIDFrom(std::string("abc"), {}), "3967-4985");
    // A host without a name still gets an id, and it differs from that of a named one.
    EXPECT_EQ(hostIDFrom(std::nullopt, {}), "CBE5-CFDF");
    // Each id is fed trimmed and followed by "|".
    EXPECT_EQ(hostIDFrom(std::string("abc"), {" id1\n", "id2"}), "1A22-B17C");
}

TEST(HostId, StableOnThisHost) {
    std::string id = stableHostID();
    // Nothing is known about this machine's id, so the test pins only that two calls agree and
    // that the shape is four characters, a dash and four more.
    EXPECT_EQ(id, stableHostID());
    // An ASSERT, because the indexes below run up to 8 and would read past a shorter text.
    ASSERT_EQ(id.size(), 9u);
    EXPECT_EQ(id[4], '-');
    // isxdigit accepts a to f in both cases, so the second check is what demands upper case.
    for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_TRUE(std::isxdigit(id[i]) && !std::islower(id[i])) << id;
}

TEST(Addresses, TextForms) {
    // An IPv4 address mapped into IPv6 becomes a plain IPv4 one: it prints in dotted form and its
    // v4 flag is set.
    EXPECT_EQ(IPAddress::parse("::ffff:10.1.2.3")->text(), "10.1.2.3");
    EXPECT_TRUE(IPAddress::parse("::ffff:10.1.2.3")->v4);
    EXPECT_EQ(IPAddress::parse("2001:db8:0:0:0:0:0:1")->text(), "2001:db8::1");
    EXPECT_TRUE(IPAddress::parse("127.9.9.9")->isLoopback());
    EXPECT_TRUE(IPAddress::parse("::1")->isLoopback());
    EXPECT_FALSE(IPAddress::parse("::")->isLoopback());
}

TEST(Addresses, PreferredAndPublicChoices) {
    struct Case {
        std::vector<IPAddress> all;
        std::string client, publicIP;
    };
    const Case cases[] = {
        {addresses({"127.0.0.1", "::1"}), "", ""},
        {addresses({"fe80::1", "192.168.0.5"}), "192.168.0.5", ""},
        {addresses({"10.0.0.2", "8.8.4.4"}), "10.0.0.2", "8.8.4.4"},
        {addresses({"2001:db8::7"}), "2001:db8::7", "2001:db8::7"},
        {addresses({"fd00::2", "fe80::9"}), "fd00::2", ""},
    };
    for (const Case& c : cases) {
        // Loopback addresses are dropped first and both choices then read the same shortened list.
        // The first row has nothing left at this point, so both answers are empty.
        std::vector<IPAddress> local = withoutLoopback(c.all);
        EXPECT_EQ(firstNonLoopbackIP(local), c.client);
        EXPECT_EQ(firstPublicIP(local), c.publicIP);
    }
}

TEST(Addresses, PublicTest) {
    for (const char* text : {"10.0.0.1", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.3.3", "224.0.0.251",
                             "127.0.0.1", "fc00::1", "fdff::1", "fe80::1", "febf::1", "ff02::1", "::1",
                             "::ffff:192.168.1.1"})
        EXPECT_FALSE(isPublicIP(*IPAddress::parse(text))) << text;
    for (const char* text : {"8.8.8.8", "172.32.0.1", "172.15.0.1", "224.0.1.1", "0.0.0.0", "::", "ff05::1",
                             "fec0::1", "2001:db8::1", "::ffff:8.8.8.8"})
        EXPECT_TRUE(isPublicIP(*IPAddress::parse(text))) << text;
}

TEST(Meminfo, ReadsNameAndFirstField) {
    // A line without a colon, without a field or with a field that is no number adds no entry and
    // does not stop the reading. Names are trimmed, and the unit may be missing, as in the line
    // for Spaced.
    Meminfo info = parseMeminfo(
        "MemTotal:       16000 kB\nMemFree: 1022.4 kB\nbroken line\nEmpty:\nBad: x kB\n  Spaced : 7\nMemFree: 12 kB");
    EXPECT_EQ(meminfoValue(info, "MemTotal"), 16000);
    EXPECT_EQ(meminfoValue(info, "MemFree"), 12);  // a later line wins
    EXPECT_EQ(meminfoValue(info, "Spaced"), 7);
    EXPECT_FALSE(info.contains("Empty"));
    EXPECT_FALSE(info.contains("Bad"));
    // A missing entry reads as 0, so only contains can tell it from a real zero.
    EXPECT_EQ(meminfoValue(info, "Missing"), 0);
    // 16000 / 1024 is 15.625, which lies exactly between two roundings and comes out as 15.62.
    EXPECT_EQ(memTotalMB(info), "15.62 MB");
}

TEST(Texts, RemoteVersionAndElapsed) {
    // The second number is the year less 2000. The third is month and day written one after the
    // other without padding: 1 and 5 give 15, 12 and 13 give 1213.
    EXPECT_EQ(remoteXVersionText(2026, 1, 5), "8,26,15,0");
    EXPECT_EQ(remoteXVersionText(2026, 12, 13), "8,26,1213,0");
    EXPECT_EQ(remoteXVersionText(2000, 7, 4), "8,0,74,0");
    EXPECT_EQ(elapsedText(5), "00:00:05");
    // Hours do not wrap into days, so the field grows to three digits here.
    EXPECT_EQ(elapsedText(100 * 3600), "100:00:00");
    EXPECT_EQ(elapsedText(3600 + 61), "01:01:01");
}

TEST(Texts, OSDetailsAreSortedCompactJSON) {
    std::string json = srvOSDetailsJSON();
    // rfind with position 0 can match only at the start, so this is a prefix test. The compiler's
    // value is not pinned, only its place after arch.
    EXPECT_EQ(json.rfind("{\"arch\":\"amd64\",\"compiler\":", 0), 0u) << json;
    EXPECT_NE(json.find(",\"os\":\"windows\",\"platform\":\"windows (x86_64)\",\"version\":\"windows amd64\"}"),
              std::string::npos)
        << json;
    // Only the label of the third line is compared; the text after it is left open.
    EXPECT_EQ(srvOSInfo().rfind("OS Version .........: windows amd64\nOS Platform ........: windows (x86_64)\n"
                                "OS Version Info ....: ", 0),
              0u);
}

MetricInputs inputs(std::string_view meminfo) {
    // The two memory figures and both times are fixed, so whole records can be compared as text.
    // The first time shows up as collected_in, the second as the value of startdate.
    return {{1023.5, 1022.4}, parseMeminfo(meminfo), "01/02/2026 03:04:05.006", "01/02/2026 03:00:00"};
}

TEST(Metrics, ValuesRoundHalfAwayAndMissingEntriesAreZero) {
    std::vector<std::string_view> wanted = {"memory_resident", "memory_virtual", "memory_ram_total",
                                            "memory_ram_free", "memory_ram_used"};
    // Records come in the order of the wanted list. 1023.5 becomes 1024 and 1022.4 becomes 1022,
    // while the empty meminfo text makes the three RAM values 0 rather than errors.
    EXPECT_EQ(*metricsReadJSON(inputs(""), &wanted),
              "[{\"metrics\":["
              "{\"name\":\"memory_resident\",\"description\":\"Resident Memory Usage\",\"collected_in\":\"01/02/2026 "
              "03:04:05.006\",\"unit\":\"kb\",\"value\":1024},"
              "{\"name\":\"memory_virtual\",\"description\":\"Virtual Memory Usage\",\"collected_in\":\"01/02/2026 "
              "03:04:05.006\",\"unit\":\"kb\",\"value\":1022},"
              "{\"name\":\"memory_ram_total\",\"description\":\"Memory Ram Total\",\"collected_in\":\"01/02/2026 "
              "03:04:05.006\",\"unit\":\"kb\",\"value\":0},"
              "{\"name\":\"memory_ram_free\",\"description\":\"Memory Ram Free (Available to Use)\",\"collected_in\":"
              "\"01/02/2026 03:04:05.006\",\"unit\":\"kb\",\"value\":0},"
              "{\"name\":\"memory_ram_used\",\"description\":\"Memory Ram Usage\",\"collected_in\":\"01/02/2026 "
              "03:04:05.006\",\"unit\":\"kb\",\"value\":0}],\"version\":0}]");
}

TEST(Metrics, FreeIsAvailableUnlessZeroAndSwapUsedIsTotalMinusFree) {
    std::vector<std::string_view> wanted = {"memory_ram_free", "memory_ram_used", "memory_swap_used"};
    // Collects the numbers of all records in order, each followed by a space. The 8 is the length
    // of the searched key with its quotes and colon, and the number ends at the next brace because
    // value is the last field of a record.
    auto values = [&](std::string_view meminfo) {
        std::string json = *metricsReadJSON(inputs(meminfo), &wanted);
        std::string found;
        for (size_t at = json.find("\"value\":"); at != std::string::npos; at = json.find("\"value\":", at + 1))
            found += json.substr(at + 8, json.find('}', at) - at - 8) + " ";
        return found;
    };
    // Free is MemAvailable, 30, and not MemFree, 10. Used follows from it as 100 - 30 = 70, and
    // swap used is 50 - 20 = 30.
    EXPECT_EQ(values("MemTotal: 100\nMemFree: 10\nMemAvailable: 30\nSwapTotal: 50\nSwapFree: 20"), "30 70 30 ");
    // With MemAvailable at 0, MemFree takes its place: free is 10 and used 100 - 10 = 90. Without
    // swap lines, swap used is 0.
    EXPECT_EQ(values("MemTotal: 100\nMemFree: 10\nMemAvailable: 0"), "10 90 0 ");
}

TEST(Metrics, UnknownNamesRepeatsAndEscaping) {
    // A name asked for twice gives two records, and an unknown one gives an error record in its
    // place without disturbing its neighbours.
    std::vector<std::string_view> wanted = {"startdate", "bogus<&>", "startdate"};
    std::string json = *metricsReadJSON(inputs(""), &wanted);
    // This metric's value is a quoted text, and its record has no unit.
    const std::string start =
        "{\"name\":\"startdate\",\"description\":\"Date when the system was started\",\"collected_in\":\"01/02/2026 "
        "03:04:05.006\",\"value\":\"01/02/2026 03:00:00\"}";
    EXPECT_EQ(json, "[{\"metrics\":[" + start +
                        ",{\"name\":\"bogus\\u003c\\u0026\\u003e\",\"collected_in\":\"01/02/2026 03:04:05.006\","
                        "\"error\":\"invalid metric\"}," +
                        start + "],\"version\":0}]");
    // An empty list asks for every metric, not for none.
    std::vector<std::string_view> none;
    std::string all = *metricsReadJSON(inputs(""), &none);
    size_t records = 0;
    for (size_t at = all.find("\"name\""); at != std::string::npos; at = all.find("\"name\"", at + 1)) ++records;
    EXPECT_EQ(records, 9u);
}

TEST(Metrics, NamesWithAndWithoutVersion) {
    // The closing brace is left off so that the version field can be appended for the second form.
    std::string names =
        "{\"names\":[\"memory_resident\",\"memory_virtual\",\"memory_ram_total\",\"memory_ram_free\",\"memory_ram_"
        "used\",\"memory_swap_total\",\"memory_swap_used\",\"memory_swap_free\",\"startdate\"]";
    EXPECT_EQ(*metricsNameJSON(false), names + "}");
    EXPECT_EQ(*metricsNameJSON(true), names + ",\"version\":0}");
}

TEST(Builds, CompareFourNumbers) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    // Pieces compare as numbers, so 17.2 is below 17.10. Missing and empty pieces count as 0,
    // which makes 1..2 equal to 1.0.2, and the first piece that differs decides: 3 beats 2.99.
    const Case cases[] = {
        {"7.00.170117A", "7.00.170117", -1},  // a piece that does not parse counts as 0
        {"17.2.0.1", "17.10", -1},
        {"1.2.3.4.9", "1.2.3.4", 0},           // past the fourth piece nothing counts
        {"", "0.0.0.0", 0},
        {" 2 . +3", "2.3", 0},                 // pieces are trimmed; a sign is allowed
        {"-1", "0", -1},
        {"99999999999999999999", "9223372036854775807", 0},  // clamped to the int64 range
        {"-99999999999999999999", "-9223372036854775808", 0},
        {"1..2", "1.0.2", 0},
        {"1.+", "1.0", 0},
        {"3", "2.99", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(compareBuilds(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace morlac::host
