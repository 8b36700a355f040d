// An index of positions in a list of keyed things (an object's properties,
// a hash map's entries), found by a hash of the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morlac::support {

// Open addressing over a power of two of entries, at most half of them used,
// probed one after another. An entry holds the position plus one (0: free)
// in its low half and the top half of the key's hash in its high half, so
// that a probe compares keys only where those bits agree. Unlike a
// node-based map, a look-up takes no division by a prime bucket count and
// no walk through nodes spread over the heap. The list keeps the keys; a
// removal from it asks for the index to be made again.
class PositionIndex {
public:
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    // Drops every position and makes room for count of them.
    void reset(size_t count) {
        size_t size = 32;
        while (size < 2 * count) size *= 2;
        entries_.assign(size, 0);
    }
    // Whether count positions fit without a reset.
    bool fits(size_t count) const { return 2 * count <= entries_.size(); }

    // Adds a position (the index has room for it).
    void add(size_t hash, size_t position) {
        const size_t mask = entries_.size() - 1;
        size_t i = hash & mask;
        while (entries_[i] != 0) i = (i + 1) & mask;
        entries_[i] = tag(hash) | (uint64_t(position) + 1);
    }

    // The position whose key matches (matches(position) says), among those
    // of this hash; -1 when none.
    template <class Matches>
    long find(size_t hash, Matches matches) const {
        const size_t mask = entries_.size() - 1;
        const uint64_t wanted = tag(hash);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint64_t entry = entries_[i];
            if (entry == 0) return -1;
            if ((entry & kTagMask) != wanted) continue;
            const size_t position = size_t(entry & ~kTagMask) - 1;
            if (matches(position)) return long(position);
        }
    }

private:
    static constexpr uint64_t kTagMask = ~uint64_t(0) << 32;
    static uint64_t tag(size_t hash) { return uint64_t(hash) & kTagMask; }

    std::vector<uint64_t> entries_;
};

}  // namespace morlac::support
