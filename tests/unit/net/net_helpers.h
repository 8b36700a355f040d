// Shared by the net tests: built-in calls on a fresh VM, byte helpers and
// the fixture files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "unit/lib/natives_helpers.h"

namespace morlac::vm::testing {

inline std::string fixture(std::string_view name) { return std::string(MORLAC_NET_FIXTURES) + "/" + std::string(name); }

inline std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline std::string fixtureBytes(std::string_view name) { return readBytes(fixture(name)); }

inline std::string unhex(std::string_view text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

inline std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

inline runtime::Value logical(bool b) { return runtime::Value::logical(b); }

// A built-in's answer on a fresh VM (the crypto built-ins never fail).
inline runtime::Value call(std::string_view name, std::vector<runtime::Value> args = {}) {
    return callOk(name, std::move(args));
}

// The bytes of a string answer; "<Nil>" for Nil and "<type X>" for any other
// kind, so comparisons show what came back.
inline std::string text(const runtime::Value& v) {
    if (v.isString()) return std::string(v.stringView());
    if (v.isNil()) return "<Nil>";
    return "<type " + std::string(v.type()) + ">";
}

inline std::string callText(std::string_view name, std::vector<runtime::Value> args = {}) {
    return text(call(name, std::move(args)));
}

// The elements of an array answer (empty for anything else).
inline std::vector<runtime::Value> elements(const runtime::Value& v) {
    return v.isArray() ? v.asArray().elements : std::vector<runtime::Value>{};
}

}  // namespace morlac::vm::testing
