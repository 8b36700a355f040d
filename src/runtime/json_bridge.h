// Language values to JSON trees and back, and the JSON text rules of the
// network services (REST and MCP servers, the peer network, the web pages).
//
// This mapping is not the JsonObject class's own (FROMJSON/TOJSON): it
// upper-cases member names on the way in, so a program reads every member as
// an ordinary property, and writes dates as YYYY-MM-DD on the way out.
#pragma once

#include <string>
#include <string_view>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/json.h"
#include "support/result.h"

namespace morlac::runtime {

// How the services write JSON text: members of every object in ascending
// byte order of their names, "<" ">" "&" U+2028 U+2029 escaped and invalid
// UTF-8 as U+FFFD, whole numbers below 2^53 as integers and any other in its
// shortest round-trip digits. NaN and the infinities have no form: writing
// them fails.
// A fixed wire record (a JSON-RPC answer) writes its own members in the
// record's order and only its parts through these options.
inline constexpr support::json::WriteOptions kServiceJsonWriting{
    .layout = support::json::Layout::Compact,
    .escaping = support::json::Escaping::Web,
    .numbers = support::json::NumberForm::WholeOrShortest,
    .sortMembers = true,
};

// How the services read JSON text: invalid UTF-8 in a string as U+FFFD, a
// repeated member's last value, white space around the document allowed,
// and no object with more members than an object may hold (a text that has
// one fails, rather than reach the program with members missing).
inline constexpr support::json::ReadOptions kServiceJsonReading{
    .replaceInvalidUtf8 = true,
    .maxMembers = ObjectData::kMaxProperties,
};

// Reads one document under those rules.
support::Result<support::json::Value> parseServiceJson(std::string_view text);
// The text of a tree under those rules; fails on a number JSON cannot hold.
support::Result<std::string> writeServiceJson(const support::json::Value& tree);

// The JSON tree of a value: Nil and absent null, numbers, texts and logicals
// as themselves, a date as its YYYY-MM-DD text (its own zone), an array a
// list, any object its properties in insertion order (names as stored), and
// anything else (a code block, an error object) its text form.
// Fails with "value contains itself" on an array or object met again inside
// itself, and on nesting deeper than the reader would take back.
support::Result<support::json::Value> valueToJson(const Value& value);

// The language value of a JSON node: null (and no node) Nil, a list an
// array, an object a JsonObject (jsonObjectToValue), the rest the same value.
Value jsonToValue(const support::json::Value* node);
inline Value jsonToValue(const support::json::Value& node) { return jsonToValue(&node); }

// A new JsonObject (no class record, no hidden state) holding each member
// under its name in Unicode upper case, at every depth. Names that are one
// after upper-casing make one property holding the later member's value.
Value jsonObjectToValue(const support::json::Object& object);

}  // namespace morlac::runtime
