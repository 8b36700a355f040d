// Block evaluation on worker VMs.
#include "webui/block_workers.h"

#include "vm/jobs.h"
#include "vm/vm.h"

namespace morlac::webui {

support::Result<runtime::Value> evalBlock(vm::VM& caller, const runtime::Value& block,
                                          std::span<const runtime::Value> args, std::shared_ptr<vm::JobGroup> jobs) {
    // A value that is no block is refused before any worker VM is made.
    if (!block.isBlock()) return support::Error("FWGridProcess: bProcess n\xc3\xa3o \xc3\xa9 um bloco de c\xc3\xb3""digo");
    std::unique_ptr<vm::Machine> worker = vm::newWorkerVM(caller);
    if (jobs) worker->setJobGroup(std::move(jobs));
    support::Result<runtime::Value> result = worker->callBlockSync(block, args);
    worker.reset();
    // The error is built anew from the message alone, so nothing else that the worker's error
    // carried goes on to the caller.
    if (!result.ok()) return support::Error(result.error().message());
    return result;
}

}  // namespace morlac::webui
