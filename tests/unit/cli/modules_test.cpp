// The built-in manifest (src/builtins.txt): every name of the platform's
// list with the file that defines it, and every built-in class. The table
// the driver runs with must match it and hold no name outside the list.
//
// After adding built-ins, rewrite the manifest with
//   MORLAC_WRITE_MANIFEST=1 ./build/tests/unit/cli/cli_tests --gtest_filter='Manifest.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/modules.h"
#include "vm/native.h"

namespace morlac::cli {
namespace {

const std::string kSourceDir = MORLAC_SOURCE_DIR;

// Names the system's own code calls that are not on the platform's list
// (the embedded-SQL lowering splices its values through __SQLEXP and
// __SQLLITERAL, BEGIN TRANSACTION lowers to the three __...TRANSACTION
// calls).
const std::set<std::string> kInternalNames = {"__SQLLITERAL", "__SQLEXP", "__BEGINTRANSACTION", "__ENDTRANSACTION",
                                               "__ROLLBACKTRANSACTION", "__SQLAREA", "__QUERYTEXT",
                                               "COUNT_RECORDS", "SUM_RECORDS", "AVERAGE_RECORDS"};

// The platform's built-in names in their registration order, each with the
// module meant to hold it (builtin_names.txt: "NAME module" per line).
struct PlatformName {
    std::string name;
    std::string module;
};

std::vector<PlatformName> platformNames() {
    std::ifstream in(kSourceDir + "/tests/unit/cli/builtin_names.txt");
    std::vector<PlatformName> names;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        PlatformName entry;
        if (fields >> entry.name >> entry.module) names.push_back(std::move(entry));
    }
    return names;
}

const vm::NativeTable& driverTable() {
    static const bool installed = (installModules(), true);
    (void)installed;
    return vm::nativeTable();
}

std::string padded(const std::string& name) { return name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' '); }

std::string manifestText(const vm::NativeTable& table, const std::vector<PlatformName>& names) {
    std::map<std::string, std::string> homes;
    for (const auto& [name, module] : names) {
        std::string_view file = table.fileOf(name);
        homes[name] = file.empty() ? "- (" + module + ")" : std::string(file);
    }
    for (const std::string& name : kInternalNames) homes[name] = std::string(table.fileOf(name)) + " (internal)";

    size_t built = 0;
    for (const PlatformName& entry : names) built += table.find(entry.name) != nullptr;
    std::ostringstream out;
    out << "# The built-in functions and classes of morlac: each name with the source\n"
           "# file (below src/) that defines it; \"-\" marks a name not built yet, with\n"
           "# the module meant to hold it.\n"
           "# Written by tests/unit/cli/modules_test.cpp; do not edit by hand.\n"
           "# "
        << built << " of " << names.size() << " functions built.\n\n";
    for (const auto& [name, home] : homes) out << padded(name) << home << "\n";
    out << "\n# Classes\n";
    std::vector<std::pair<std::string, std::string>> classes;
    for (const auto& cls : table.classes())
        classes.emplace_back(std::string(cls->entry().name), std::string(cls->file()));
    std::sort(classes.begin(), classes.end());
    for (const auto& [name, file] : classes) out << padded(name) << file << "\n";
    return out.str();
}

TEST(Manifest, TableHoldsOnlyListedNamesEachOnceInUpperCase) {
    const std::vector<PlatformName> names = platformNames();
    ASSERT_FALSE(names.empty());
    std::set<std::string> listed;
    for (const PlatformName& entry : names) listed.insert(entry.name);
    EXPECT_EQ(listed.size(), names.size()) << "a name is listed twice";
    for (const auto& [name, registered] : driverTable().functions()) {
        EXPECT_TRUE(listed.count(std::string(name)) || kInternalNames.count(std::string(name)))
            << name << " is not a platform built-in";
        for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    }
}

TEST(Manifest, MatchesTheDriversTable) {
    const std::string expected = manifestText(driverTable(), platformNames());
    const std::string path = kSourceDir + "/src/builtins.txt";
    if (std::getenv("MORLAC_WRITE_MANIFEST")) {
        std::ofstream(path) << expected;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path);
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), expected) << "src/builtins.txt is stale: rewrite it (see the head of this test)";
}

}  // namespace
}  // namespace morlac::cli
