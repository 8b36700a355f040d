// JSON text (RFC 8259) to language values and back: the two mappings the
// JsonObject class is built on, open to any built-in that reads or writes JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/result.h"

namespace morlac::lib::json {

// Arrays and objects nested deeper than this are refused by both directions,
// so neither recursion can exhaust the native stack.
inline constexpr size_t kMaxDepth = 1000;

// The class name of the objects the reader makes.
inline constexpr std::string_view kObjectClass = runtime::kJsonObjectClass;

// Reads one JSON document. Strings become strings of their decoded UTF-8
// bytes, numbers numbers, true/false logicals, null Nil, arrays arrays in
// document order, objects JsonObject objects (no class record) whose members
// keep the document's names and order; a repeated name keeps its first place
// and its last value, and members beyond the property limit are dropped.
// A leading UTF-8 byte-order mark is skipped. Fails with "invalid JSON at
// byte %d" on text that is not one well-formed document, and on arrays longer
// than the array limit or nesting deeper than kMaxDepth.
support::Result<runtime::Value> parse(std::string_view text);

// Appends the JSON form of v:
//   number      a whole number below 2^53 as an integer (1000000), any
//               other in its shortest round-trip digits, plain unless the
//               exponent form is shorter (0.5, 1234567.5, 1e-05, 1e+20);
//               NaN and the infinities (which JSON cannot hold) as null
//   logical     true / false        Nil, absent   null
//   string      a JSON string of its bytes: the quotation mark, the reverse
//               solidus and the controls escaped, every other byte copied
//   date        "YYYY-MM-DD", the civil day in the date's own zone; the
//               empty date ""
//   array       [e1, e2]            any object    {"name": value, ...}, its
//                                                 properties in insertion order
//   block, error object   a JSON string of the text form
// Fails with "ToJson: value contains itself or nests too deeply" on an array
// or object met again inside itself or nested deeper than kMaxDepth; out is
// then left partly written.
support::Status write(const runtime::Value& v, std::string& out);

}  // namespace morlac::lib::json
