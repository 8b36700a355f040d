// The names of the xBase layout's hidden columns and the texts of the refusals the areas and their engine give: below both, so that neither reads the other's header for them.
#pragma once

#include <string_view>

namespace morlac::db {

// The hidden columns of the xBase layout, and the test for one (exact names).
inline constexpr std::string_view kRecnoColumn = "R_E_C_N_O_";
inline constexpr std::string_view kDeletedColumn = "D_E_L_E_T_";
inline constexpr std::string_view kRecDelColumn = "R_E_C_D_E_L_";
inline bool isHiddenColumn(std::string_view upperName) {
    return upperName == kRecnoColumn || upperName == kDeletedColumn || upperName == kRecDelColumn;
}

// The refusals of DBAPPEND without a work area, and of RECLOCK without a
// record to lock.
inline constexpr std::string_view kNoAreaToAppend = "DbAppend: nenhuma área selecionada";
inline constexpr std::string_view kRecLockNoRecord = "RecLock: no current record";

// The refusal of every write to a query's area (field assignments, record
// locks, appends).
inline constexpr std::string_view kReadOnlyArea = "work area is read-only";

// The text of recLock's refusal after the bounded wait for a record or table
// lock that another engine or process holds (the other recLock failures are
// the errors of the cursor).
inline constexpr std::string_view kRecLockTimeout = "RecLock: timeout waiting for the lock";

// The start of the error of a transaction that let the database's write
// lock go while it waited for a record or table lock and could not make its changes
// anew (another program changed a row they touch, or the run was stopped):
// nothing of it commits, and its later writes and its end fail with it. A
// language error the program can catch.
inline constexpr std::string_view kTransactionLost = "transaction lost";

// The refusal of a text that is not one statement answering rows, offered
// as a query's area.
inline constexpr std::string_view kNotAQuery = "only one SELECT statement opens a query's work area";

}  // namespace morlac::db
