// Text and date columns that compare as blank-padded ones: trailing blanks
// do not count.
//
// Programs written for blank-padded columns find an empty field with a
// blank literal (WHERE E1_BAIXA = ' ', D_E_L_E_T_ = ''). A field here holds
// its text as it was assigned, so the text and date columns of the tables
// the engine makes (DBCREATE) compare under SQLite's RTRIM collation: =, <>,
// <, IN, BETWEEN, ORDER BY, GROUP BY, DISTINCT, MIN and MAX, and the indexes
// over such a column, ignore trailing blanks (text that differs only in them
// is one group, one DISTINCT value, equal in an order). The stored values
// stay as assigned: LENGTH, LIKE and GLOB see them as they are, and so does
// an expression over a column (a || b, ifnull(a, ''), a key order's SQL),
// which compares byte by byte, so the work areas' orders and seeks are what
// they were.
//
// Tables the engine made before their columns compared so get the collation
// when an engine first opens their database (padEngineTables).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morlac::db {

class SQLConnection;

// What a text or date column of the engine's tables is declared with.
inline constexpr std::string_view kPaddedCollation = "COLLATE RTRIM";

// The definition of a table of the engine's layout (its first columns
// "R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT" and "D_E_L_E_T_ TEXT DEFAULT
// ' '", with no collation) given the collation on D_E_L_E_T_ and on every
// text or date column that names none; nothing for any other definition,
// one that has it already included.
std::optional<std::string> paddedTableSql(std::string_view createSql);

// Every table of the engine's layout that lacks the collation gets it: its
// definition rewritten (its rows untouched) and the indexes that order by
// one of its columns built again, one table a transaction, which waits for
// no other connection. A database another connection is writing to, or
// that cannot be written, is left as it is (the next opening tries again);
// so is a table whose index would hold two keys that now compare equal
// where it allows one only.
void padEngineTables(SQLConnection& connection);

}  // namespace morlac::db
