// The GGUF reader against an independent parser, @huggingface/gguf (pinned,
// installed by npm below the build tree on first use): the same metadata,
// tensor descriptions, offsets and data start for the files llm_fixture.py
// writes, the synthetic model among them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "gguf_builder.h"
#include "ml/gguf.h"

namespace morlac::ml::testing {
namespace {

// The install step below only looks for the package's folder, so changing this version has no
// effect on a build tree that already holds an install.
constexpr const char* kPeerPackage = "@huggingface/gguf@0.4.6";

// Keys, names and strings are compared as hex, so spaces, line breaks or bytes that are not valid
// text cannot disturb the line format: "k" becomes 6b. The loop reads unsigned chars because a
// negative char would give a negative index.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Comparing bit patterns avoids differences in how two languages print decimals and tells -0 from
// 0. The digits have no leading zeros: 1.0 gives f3ff0000000000000.
std::string floatBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, bits);
    return std::string("f") + buffer;
}

// Both float widths are printed from one double, and signed and unsigned integers share the prefix
// "i". The exact type is not lost, since ourLines writes its number before the value.
std::string scalarText(const gguf::Value& v) {
    using gguf::ValueType;
    switch (v.type) {
        case ValueType::Float32:
        case ValueType::Float64: return floatBits(v.scalar.f);
        case ValueType::String: return "s" + hex(v.text);
        case ValueType::Bool: return v.scalar.u ? "true" : "false";
        case ValueType::Int8:
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64: return "i" + std::to_string(v.scalar.i);
        default: return "i" + std::to_string(v.scalar.u);
    }
}

// As gguf_peer.mjs prints it: below the first level the peer keeps no
// element types, so nested elements print by kind alone.
std::string valueText(const gguf::Value& v, bool typed = true) {
    if (v.type != gguf::ValueType::Array) {
        if (typed) return scalarText(v);
        return v.type == gguf::ValueType::String ? scalarText(v) : "?";
    }
    std::string out = "[";
    for (uint64_t k = 0; k < v.count; ++k) {
        if (k) out += ',';
        // An array without items keeps its elements in a form read through element(k); otherwise
        // each item is a Value of its own. Going down from an array of arrays turns typed off:
        // {{"a"}, {"b", "c"}} prints as [[s61],[s62,s63]], while nested numbers print as question
        // marks.
        bool fixed = v.items.empty();
        out += fixed ? valueText(v.element(k), typed) : valueText(v.items[k], typed && v.elementType != gguf::ValueType::Array);
    }
    return out + "]";
}

std::vector<std::string> ourLines(const std::string& path) {
    auto f = gguf::File::open(path);
    EXPECT_TRUE(f.ok()) << f.error().message();
    if (!f.ok()) return {};
    const gguf::File& g = **f;
    std::vector<std::string> lines{"version " + std::to_string(g.version()), "data " + std::to_string(g.dataStart())};
    for (const auto& [key, v] : g.metadata()) {
        std::string line = "kv " + hex(key) + " " + std::to_string(uint32_t(v.type));
        // An array's line carries two type numbers, its own and that of its elements. An empty
        // array prints only [] as its value, so the element type could not be seen otherwise.
        if (v.type == gguf::ValueType::Array) line += " " + std::to_string(uint32_t(v.elementType));
        lines.push_back(line + " " + valueText(v));
    }
    for (const gguf::Tensor& t : g.tensors()) {
        std::string shape;
        for (uint64_t d : t.shape) shape += (shape.empty() ? "" : ",") + std::to_string(d);
        lines.push_back("tensor " + hex(t.name) + " [" + shape + "] " + std::to_string(t.type) + " " +
                        std::to_string(t.offset));
    }
    // Both sides are sorted before they are compared, so the order in which each parser lists keys
    // and tensors does not matter.
    std::sort(lines.begin(), lines.end());
    return lines;
}

int run(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // The pipe is read to its end even when the caller wants no output, so the child cannot block
    // on a full pipe. Only standard output arrives here unless the command redirects its errors.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    // This is the wait status rather than the plain exit code; 0 still means a normal exit with
    // code 0.
    return pclose(pipe);
}

TEST(GgufPeer, AgreesWithHuggingFaceParser) {
    // CMake leaves a value ending in NOTFOUND when it cannot find a program, which makes the test
    // skip instead of fail.
    if (std::string(MORLAC_NODE).find("NOTFOUND") != std::string::npos ||
        std::string(MORLAC_NPM).find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "node and npm are not installed";
    const std::string prefix = MORLAC_NPM_PREFIX;
    if (!std::filesystem::exists(prefix + "/node_modules/@huggingface/gguf/package.json")) {
        std::string log;
        int rc = run(std::string(MORLAC_NPM) + " install --prefix '" + prefix +
                         "' --no-audit --no-fund --no-save --loglevel=error " + kPeerPackage + " 2>&1",
                     &log);
        ASSERT_EQ(rc, 0) << "npm install failed:\n" << log;
    }
    const std::string folder = tempPath("files");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(run(std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_LLM_FIXTURE + " samples '" + folder + "'"), 0);
    ASSERT_EQ(run(std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_LLM_FIXTURE + " model '" + folder +
                  "/model.gguf' --seed 3"),
              0);
    std::vector<std::string> files;
    for (const char* name : {"every_kind.gguf", "aligned64.gguf", "empty.gguf", "model.gguf"})
        files.push_back(folder + "/" + name);

    // An ES module finds packages beside itself only (NODE_PATH does not
    // apply to it): run a copy placed in the install folder.
    std::filesystem::copy_file(MORLAC_GGUF_PEER_SCRIPT, prefix + "/gguf_peer.mjs",
                               std::filesystem::copy_options::overwrite_existing);
    std::string command = std::string(MORLAC_NODE) + " '" + prefix + "/gguf_peer.mjs'";
    // Quotes keep a path with spaces in one argument.
    for (const std::string& f : files) command += " '" + f + "'";
    std::string output;
    ASSERT_EQ(run(command + " 2>&1", &output), 0) << output;

    std::map<std::string, std::vector<std::string>> theirs;
    std::istringstream in(output);
    std::string line, current;
    while (std::getline(in, line)) {
        // A line starting with "file " opens the section of one input, and the lines up to the
        // next such line belong to it. The rest of the line after these 5 characters must equal
        // the path passed on the command line, as it is the lookup key below.
        if (line.rfind("file ", 0) == 0) {
            current = line.substr(5);
        } else {
            theirs[current].push_back(line);
        }
    }
    for (const std::string& f : files) {
        // If the peer printed no section for a file, this yields an empty list. That cannot match,
        // because ourLines gives at least the version and data lines for a file it opened.
        std::vector<std::string> peer = theirs[f];
        std::sort(peer.begin(), peer.end());
        EXPECT_EQ(ourLines(f), peer) << f;
    }
}

}  // namespace
}  // namespace morlac::ml::testing
