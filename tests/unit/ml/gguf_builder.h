// A byte-level GGUF writer for tests: well-formed files field by field, so
// a test can also cut, corrupt or inflate any of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace morlac::ml::testing {

class GgufBuilder {
public:
    std::string bytes;

    GgufBuilder& raw(std::string_view s) {
        bytes.append(s);
        return *this;
    }
    template <typename T>
    GgufBuilder& le(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.append(b, sizeof(T));
        return *this;
    }
    GgufBuilder& u32(uint32_t v) { return le(v); }
    GgufBuilder& u64(uint64_t v) { return le(v); }
    GgufBuilder& str(std::string_view s) {
        u64(s.size());
        return raw(s);
    }
    // "GGUF", version 3 and the two counts.
    GgufBuilder& header(uint64_t tensors, uint64_t metadata, uint32_t version = 3) {
        return raw("GGUF").u32(version).u64(tensors).u64(metadata);
    }
    // A key and its value type; the value follows.
    GgufBuilder& key(std::string_view k, uint32_t type) { return str(k).u32(type); }
    GgufBuilder& tensor(std::string_view name, std::vector<uint64_t> shape, uint32_t type, uint64_t offset) {
        str(name).u32(uint32_t(shape.size()));
        for (uint64_t d : shape) u64(d);
        return u32(type).u64(offset);
    }
    // Zero bytes up to the next multiple of `alignment`.
    GgufBuilder& pad(size_t alignment = 32) {
        bytes.append((alignment - bytes.size() % alignment) % alignment, '\0');
        return *this;
    }
};

// A fresh path in the test's temporary folder.
// Files of one test process live in a folder of its own (runs of the same
// test from other build trees never meet) that goes when the process ends.
inline std::string tempPath(std::string_view name) {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) / ("morlac_ml_" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return (folder.path / (std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::string(name)))
        .string();
}

inline std::string writeTemp(std::string_view name, std::string_view bytes) {
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

}  // namespace morlac::ml::testing
