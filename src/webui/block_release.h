// Code blocks kept by built-in objects, let go when the VM that stored them
// ends.
//
// A block kept in an object's native state often captured the variable that
// holds the object itself (ACTION oDlg:End(), or FWGridProcess's processing
// block reaching its object); reference counting never frees that cycle.
// The VM that stored the block drops it when the VM ends, which frees the
// object unless something else still holds it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "runtime/value.h"

namespace morlac::vm {
class VM;
}

namespace morlac::webui {

class BlockRelease {
public:
    // Moves every block the state keeps into the list (the state keeps Nil).
    using Take = std::function<void(std::vector<runtime::Value>& out)>;

    BlockRelease() = default;
    BlockRelease(const BlockRelease&) = delete;
    BlockRelease& operator=(const BlockRelease&) = delete;
    // Leaves the VM's list. Declare it as the state's last member, so that
    // it goes before the blocks it reaches.
    ~BlockRelease();

    // Called whenever the state stores a block: the first VM that does is
    // the one whose end takes the blocks.
    void heldBy(vm::VM& vm, Take take);

    struct Registry;

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace morlac::webui
