// Maps keyed by name text that a string_view can look up without making a
// std::string first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morlac::support {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

}  // namespace morlac::support
