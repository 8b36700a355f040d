// The key/value store of replicated entries and its read-merge-write (PeerAPI with a MergeOp).
#pragma once

#include <cstddef>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace morlac::peer {

// The merge rule of a replicated entry.
class MergeOp {
public:
    virtual ~MergeOp() = default;
    // The state of an entry that does not exist yet.
    virtual std::string initialState() const = 0;
    // The new state from the old one and an update. Takes any bytes and
    // never fails; must not call back into the store it merges for.
    virtual std::string merge(std::string_view old, std::string_view update) const = 0;
};

// What one store holds at most. A write past a bound is refused whole, so
// no peer can make another grow without end.
struct StoreLimits {
    size_t maxKeys = 1024;
    size_t maxKeyBytes = 512;
    size_t maxValueBytes = size_t{1} << 20;
};

// Keys to bytes, copied in and out: no caller ever holds the store's own
// bytes. Any number of readers or one writer at a time.
class Store {
public:
    explicit Store(StoreLimits limits = {}) : limits_(limits) {}

    // Stores a copy under the key, replacing any value. Fails only past a
    // bound (see check()).
    support::Status put(std::string_view key, std::string_view value);
    // A copy of the value; "key not found: <key>" when missing.
    support::Result<std::string> get(std::string_view key) const;
    // Every key once, in no fixed order.
    std::vector<std::string> keys() const;
    // Removes the key; "key not found: <key>" when missing.
    support::Status remove(std::string_view key);

    struct Merged {
        std::string value;  // the state now stored
        bool changed;       // the key is new or its bytes differ from before
    };
    // Read-merge-write as one step for every other writer: the stored value
    // (the rule's initialState() when missing) merged with the update and stored
    // again. Nothing is stored when the result breaks a bound.
    support::Result<Merged> merge(std::string_view key, std::string_view update, const MergeOp& op);

    const StoreLimits& limits() const { return limits_; }

private:
    // With the write lock: whether a write of `size` bytes under the key
    // stays within the bounds.
    support::Status check(std::string_view key, size_t size) const;

    StoreLimits limits_;
    mutable std::shared_mutex mu_;
    std::map<std::string, std::string, std::less<>> data_;
};

// Read-merge-write of replicated entries over a store.
class PeerAPI {
public:
    explicit PeerAPI(Store& store) : store_(store) {}
    support::Result<Store::Merged> update(std::string_view key, std::string_view update, const MergeOp& op) {
        return store_.merge(key, update, op);
    }

private:
    Store& store_;
};

}  // namespace morlac::peer
