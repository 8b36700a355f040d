// The walk ASCAN and AEVAL share: a block handed (element, position) for
// each position of an array in turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/value.h"
#include "vm/vm.h"

namespace morlac::lib {

// Hands the block (element, position) for each position from first to last
// while the array still has it (the block may shorten the array); what is
// done with the answers is the walk's own.
class ElementWalk : public vm::VM::BlockWalk {
public:
    ElementWalk(const vm::VM::PreparedBlock& block, const runtime::Value& array, int64_t first, int64_t last)
        : BlockWalk(block), array_(array), position_(first), last_(last) {}

    bool next() final {
        if (position_ > last_ || !array_.asArray().get(size_t(position_ - 1), args_[0])) return false;
        args_[1] = runtime::Value::number(double(position_));
        argc_ = 2;
        return true;
    }

protected:
    ~ElementWalk() = default;
    const runtime::Value& array_;
    int64_t position_;  // the position the walk is at
    int64_t last_;
};

}  // namespace morlac::lib
