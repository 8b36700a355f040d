// The native table's index of built-in names: registration, replacement,
// lookup and the order of the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/native.h"

namespace morlac::vm {
namespace {

Answer first(VM&, Args) { return runtime::Value::number(1); }
Answer second(VM&, Args) { return runtime::Value::number(2); }

constexpr NativeEntry kFirst[] = {{"ALPHA", first}, {"BETA", first}, {"GAMMA", first}};
constexpr NativeEntry kSecond[] = {{"BETA", second}, {"DELTA", second}};

TEST(NativeTableIndex, LaterRegistrationReplacesAndOrderIsFirstSeen) {
    NativeTable table;
    EXPECT_EQ(table.find("ALPHA"), nullptr);
    table.add({"one.cpp", kFirst});
    table.add({"two.cpp", kSecond});
    struct Case {
        const char* name;
        NativeFn fn;
        const char* file;
    };
    for (const Case& c : {Case{"ALPHA", first, "one.cpp"}, Case{"BETA", second, "two.cpp"},
                          Case{"GAMMA", first, "one.cpp"}, Case{"DELTA", second, "two.cpp"}}) {
        ASSERT_NE(table.find(c.name), nullptr) << c.name;
        EXPECT_EQ(table.find(c.name)->fn, c.fn) << c.name;
        EXPECT_EQ(table.fileOf(c.name), c.file) << c.name;
    }
    for (const char* absent : {"", "ALPH", "ALPHAS", "alpha", "EPSILON"}) {
        EXPECT_EQ(table.find(absent), nullptr) << absent;
        EXPECT_EQ(table.fileOf(absent), "") << absent;
    }
    std::vector<std::string> names;
    for (const auto& [name, registered] : table.functions()) names.emplace_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "BETA", "GAMMA", "DELTA"}));
    EXPECT_EQ(table.size(), 4u);
}

// Past the room made at first (and past the index's first size) every name
// is still found, once.
TEST(NativeTableIndex, ThousandsOfNamesAreAllFound) {
    std::vector<std::string> names;
    std::vector<NativeEntry> entries;
    for (int i = 0; i < 5000; ++i) names.push_back("N" + std::to_string(i));
    for (const std::string& name : names) entries.push_back({name, first});
    NativeTable table;
    for (size_t from = 0; from < entries.size(); from += 700)
        table.add({"many.cpp", std::span<const NativeEntry>(entries).subspan(from, std::min<size_t>(700, entries.size() - from))});
    EXPECT_EQ(table.size(), names.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(table.find(names[i]), &entries[i]) << names[i];
}

// Names are filed by a hash worked out with the constant tables: two names
// of one hash are still two built-ins, and the hash a lookup works out from
// the name it is given is the one the entry carries.
TEST(NativeTableIndex, NamesOfOneHashStayApart) {
    static_assert(nativeNameHash("F809493") == nativeNameHash("F1314000"));
    static constexpr NativeEntry kClash[] = {{"F809493", first}, {"F1314000", second}};
    static_assert(kClash[0].hash == nativeNameHash("F809493"));
    NativeTable table;
    table.add({"clash.cpp", kClash});
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("F809493"), &kClash[0]);
    EXPECT_EQ(table.find("F1314000"), &kClash[1]);
    EXPECT_EQ(table.find("F8094930"), nullptr);
    const std::string built = std::string("F13") + "14000";
    EXPECT_EQ(table.find(built), &kClash[1]);
    EXPECT_EQ(table.fileOf(built), "clash.cpp");
}

}  // namespace
}  // namespace morlac::vm
