// Process-wide table of file names referred to by tokens and positions.
#include "support/source_map.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace morlac::support {
namespace {

// Names by number in blocks that never move, so that a number is turned
// back into its name without a lock; numbers past the last block (a million
// names) stand for the empty name. Small blocks keep a run of one file from
// touching pages it never uses.
constexpr uint32_t kBlockBits = 10;
constexpr uint32_t kBlockSize = 1u << kBlockBits;
constexpr uint32_t kBlocks = 1024;

struct Names {
    std::mutex mutex;
    std::unordered_map<std::string, uint32_t> numbers;  // never moves its nodes
    std::array<std::atomic<const std::string_view*>, kBlocks> blocks{};
    uint32_t count = 0;

    // The interned copy of name and its number (0 for the empty name).
    std::pair<std::string_view, uint32_t> intern(std::string_view name) {
        std::lock_guard lock(mutex);
        auto [it, added] = numbers.try_emplace(std::string(name), 0);
        if (added) {
            if (name.empty() || count + 1 >= kBlockSize * kBlocks) {
                it->second = 0;
            } else {
                const uint32_t number = ++count;
                auto* block = const_cast<std::string_view*>(blocks[number >> kBlockBits].load(std::memory_order_relaxed));
                if (!block) {
                    block = new std::string_view[kBlockSize];  // lives until exit
                    blocks[number >> kBlockBits].store(block, std::memory_order_release);
                }
                block[number & (kBlockSize - 1)] = it->first;
                it->second = number;
            }
        }
        return {it->first, it->second};
    }
};

Names& names() {
    static Names* table = new Names;  // lives until exit: positions may be read during shutdown
    return *table;
}

}  // namespace

std::string_view internFileName(std::string_view name) { return names().intern(name).first; }

LineRuns::LineRuns(const LineMap& map) : lineCount_(map.lines.size()) {
    for (size_t i = 0; i < map.lines.size(); ++i) {
        const LineOrigin& origin = map.lines[i];
        if (!runs_.empty()) {
            const Run& last = runs_.back();
            const bool sameFile = origin.file.data() == last.origin.file.data()
                                      ? origin.file.size() == last.origin.file.size()
                                      : origin.file == last.origin.file;
            if (sameFile &&
                int64_t(origin.line) - last.origin.line == int64_t(i) + 1 - last.first)
                continue;
        }
        runs_.push_back({int64_t(i) + 1, origin});
    }
}

LineOrigin LineRuns::next(int64_t line) {
    while (at_ > 0 && runs_[at_].first > line) --at_;
    while (at_ + 1 < runs_.size() && runs_[at_ + 1].first <= line) ++at_;
    const Run& run = runs_[at_];
    // Past the last entry the lines count on in its file.
    return {run.origin.file, static_cast<int32_t>(run.origin.line + (line - run.first))};
}

FileRef::FileRef(std::string_view name) {
    // Nodes of one file follow each other: the last name a thread interned
    // spares the lock nearly always. Its interned copy is recognised by
    // address (no other text can lie there: interned names are never freed),
    // any other text by its bytes.
    thread_local std::string_view lastName;
    thread_local uint32_t lastNumber = 0;
    if (name.empty()) return;
    if (lastNumber != 0 && ((name.data() == lastName.data() && name.size() == lastName.size()) || name == lastName)) {
        number_ = lastNumber;
        return;
    }
    auto [interned, number] = names().intern(name);
    number_ = number;
    lastName = interned;
    lastNumber = number;
}

std::string_view FileRef::view() const {
    if (number_ == 0) return {};
    const std::string_view* block = names().blocks[number_ >> kBlockBits].load(std::memory_order_acquire);
    return block[number_ & (kBlockSize - 1)];
}

}  // namespace morlac::support
