// The key/value store (see store.h).
#include "peer/store.h"

#include <mutex>

#include "support/text.h"

namespace morlac::peer {

using support::Error;

// Takes no lock itself, because its callers already hold the exclusive one. Sizes equal to a limit
// still pass.
support::Status Store::check(std::string_view key, size_t size) const {
    if (key.size() > limits_.maxKeyBytes)
        return Error("key longer than " + std::to_string(limits_.maxKeyBytes) + " bytes");
    if (size > limits_.maxValueBytes)
        return Error("value of " + support::quote(key) + " over " + std::to_string(limits_.maxValueBytes) +
                     " bytes");
    // A full store refuses only new keys; replacing the value of an existing one is still allowed.
    if (data_.size() >= limits_.maxKeys && data_.find(key) == data_.end())
        return Error("store full: " + std::to_string(limits_.maxKeys) + " keys");
    return {};
}

support::Status Store::put(std::string_view key, std::string_view value) {
    std::unique_lock lock(mu_);
    // Checked before the map is touched, so a refused write leaves the old value in place.
    MORLAC_TRY(check(key, value.size()));
    data_.insert_or_assign(std::string(key), std::string(value));
    return {};
}

support::Result<std::string> Store::get(std::string_view key) const {
    std::shared_lock lock(mu_);
    auto it = data_.find(key);
    if (it == data_.end()) return Error("key not found: " + std::string(key));
    // The copy is made while the shared lock is still held.
    return it->second;
}

std::vector<std::string> Store::keys() const {
    std::shared_lock lock(mu_);
    std::vector<std::string> keys;
    keys.reserve(data_.size());
    for (const auto& entry : data_) keys.push_back(entry.first);
    return keys;
}

support::Status Store::remove(std::string_view key) {
    std::unique_lock lock(mu_);
    auto it = data_.find(key);
    if (it == data_.end()) return Error("key not found: " + std::string(key));
    data_.erase(it);
    return {};
}

// Holds the exclusive lock from lookup to write, so no other update can slip in between and be
// lost. A slow merge rule therefore blocks all other access to the store.
support::Result<Store::Merged> Store::merge(std::string_view key, std::string_view update, const MergeOp& op) {
    std::unique_lock lock(mu_);
    auto it = data_.find(key);
    std::string merged = it == data_.end() ? op.merge(op.initialState(), update) : op.merge(it->second, update);
    MORLAC_TRY(check(key, merged.size()));
    // Must be worked out before the write, after which the two would be equal. A new key counts as
    // changed even when the merge yields just the initial state.
    bool changed = it == data_.end() || it->second != merged;
    if (it == data_.end()) data_.emplace(std::string(key), merged);
    else if (changed) it->second = merged;
    return Merged{std::move(merged), changed};
}

}  // namespace morlac::peer
