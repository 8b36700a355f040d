// Process-wide table of file names referred to by tokens and positions.
#include "support/source_map.h"

#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace morlac::support {
namespace {

// Names by number in blocks that never move, so that a number is turned
// back into its name without a lock; numbers past the last block (some two
// million names) stand for the empty name. Each block is twice the one
// before, the first of 64 names: a run of a few files touches a page of
// them, not the room of a million.
constexpr uint32_t kFirstBlockBits = 6;
constexpr uint32_t kBlocks = 15;
constexpr uint32_t kNameCap = ((1u << kBlocks) - 1) << kFirstBlockBits;

struct BlockSlot {
    uint32_t block;
    uint32_t offset;
};

// Block b holds the numbers from 64 * (2^b - 1), 64 * 2^b of them.
constexpr BlockSlot blockSlot(uint32_t number) {
    const uint32_t block = static_cast<uint32_t>(std::bit_width((number >> kFirstBlockBits) + 1)) - 1;
    return {block, number - (((1u << block) - 1) << kFirstBlockBits)};
}
static_assert(blockSlot(63).block == 0 && blockSlot(64).block == 1 && blockSlot(64).offset == 0 &&
              blockSlot(191).offset == 127 && blockSlot(kNameCap - 1).block == kBlocks - 1);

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
            if (name.empty() || count + 1 >= kNameCap) {
                it->second = 0;
            } else {
                const uint32_t number = ++count;
                const BlockSlot slot = blockSlot(number);
                auto* block = const_cast<std::string_view*>(blocks[slot.block].load(std::memory_order_relaxed));
                if (!block) {
                    block = new std::string_view[size_t{1} << (kFirstBlockBits + slot.block)];  // lives until exit
                    blocks[slot.block].store(block, std::memory_order_release);
                }
                block[slot.offset] = it->first;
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
    const BlockSlot slot = blockSlot(number_);
    return names().blocks[slot.block].load(std::memory_order_acquire)[slot.offset];
}

}  // namespace morlac::support
