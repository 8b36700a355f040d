// Code blocks run to completion on a worker VM of their own, apart from the
// caller's stacks, frames and PRIVATE variables.
#pragma once

#include <memory>
#include <span>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {
class JobGroup;
class VM;
}

namespace morlac::webui {

// Runs the block on a new worker VM made from the caller's (same program,
// the caller's database factory, no screen, no output writer) with the
// arguments after the block itself. The block's captured variables stay
// shared with the program that made it, so changes to them are seen there.
// A value that is no block fails with "FWGridProcess: bProcess não é um
// bloco de código"; an uncaught language error of the block comes back as an
// ordinary error with its description. Background jobs the block started
// are waited for before the worker goes, unless `jobs` is given: then they,
// and the grid workers it starts, join that group instead (vm/workers.h),
// and the worker goes as soon as the block returns.
support::Result<runtime::Value> evalBlock(vm::VM& caller, const runtime::Value& block,
                                          std::span<const runtime::Value> args,
                                          std::shared_ptr<vm::JobGroup> jobs = nullptr);

}  // namespace morlac::webui
