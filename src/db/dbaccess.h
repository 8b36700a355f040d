// The DBAccess emulation's outside side: its private folder, connection paths, shutdown and SQL literals.
//
// Where the per-connection databases live and how they go away, and the SQL
// literal form of a value that embedded SQL blocks splice into their text.
#pragma once

#include <string>
#include <vector>

#include "runtime/value.h"

namespace morlac::db {

// The private folder (owner-only) that holds this process's connection
// databases; empty until the first TCLINK makes it.
std::string dbaccessFolder();

// The database file of an open connection; empty when no usable connection
// has that id.
std::string dbaccessConnectionPath(int64_t id);

// Closes every connection and removes the private folder with everything in
// it. Runs at process exit; safe to call more than once (a later TCLINK
// makes a new folder).
void dbaccessShutdown();

// The elements of an argument array as SQL arguments: Nil, logicals, texts
// and numbers as themselves (bound as NULL, 1/0, text, number), any other
// value as its printed text. Nothing for a value that is not an array.
std::vector<runtime::Value> sqlBindArguments(const runtime::Value& array);

// A value as an SQL literal: text in single quotes with inner quotes doubled,
// a number as a plain numeral (NULL when not finite), a date as 'YYYYMMDD'
// ('' for the empty date), Nil as NULL, a logical as 'T' or 'F'; any other
// value as the quoted text of its printed form.
std::string sqlLiteral(const runtime::Value& value);

}  // namespace morlac::db
