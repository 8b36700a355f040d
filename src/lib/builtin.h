// What every file of the core library is written against: the VM's built-in
// interface (entries, argument readers, language errors).
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::lib {

using namespace morlac::vm;

// A whole number from a value's numeric view, truncated toward zero and
// clamped to the signed 64-bit range (as wholeArg reads an argument).
inline int64_t wholeNumber(const runtime::Value& v) { return runtime::saturateInt64(runtime::toFloat(v)); }

}  // namespace morlac::lib
