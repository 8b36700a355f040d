// Process-wide table of file names referred to by tokens and positions.
#include "support/source_map.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace morlac::support {

std::string_view internFileName(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_set<std::string> names;
    std::lock_guard lock(mutex);
    auto [it, inserted] = names.emplace(name);
    return *it;  // unordered_set never moves its nodes
}

}  // namespace morlac::support
