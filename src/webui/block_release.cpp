// The per-VM list of objects whose blocks go when the VM ends.
#include "webui/block_release.h"

#include <mutex>
#include <unordered_map>

#include "vm/builtin.h"

namespace morlac::webui {

struct BlockRelease::Registry {
    std::mutex mutex;
    std::unordered_map<BlockRelease*, Take> holders;
};

namespace {

// Dropped with the VM: takes the blocks of every holder still alive, then
// lets them go outside the lock, since dropping one may free an object
// whose holder leaves the list.
struct VMEndRelease {
    std::shared_ptr<BlockRelease::Registry> registry = std::make_shared<BlockRelease::Registry>();

    VMEndRelease() = default;
    VMEndRelease(const VMEndRelease&) = delete;
    VMEndRelease& operator=(const VMEndRelease&) = delete;
    ~VMEndRelease() {
        std::vector<runtime::Value> blocks;
        {
            std::lock_guard lock(registry->mutex);
            for (auto& [holder, take] : registry->holders) take(blocks);
            registry->holders.clear();
        }
        blocks.clear();
    }
};

}  // namespace

void BlockRelease::heldBy(vm::VM& vm, Take take) {
    if (registry_) return;
    registry_ = vm.extension<VMEndRelease>().registry;
    std::lock_guard lock(registry_->mutex);
    registry_->holders.emplace(this, std::move(take));
}

BlockRelease::~BlockRelease() {
    if (!registry_) return;
    std::lock_guard lock(registry_->mutex);
    registry_->holders.erase(this);
}

}  // namespace morlac::webui
