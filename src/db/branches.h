// Branch codes: the VM's active branch code (RPCSETENV) and a table's code cut to its sharing level.
//
// The sharing level comes from X2_FILIAL_COMPART. FWXFILIAL answers the code;
// a record browse filters a table's rows on their FILIAL column with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::vm {
class VM;
class SQLEngine;
}  // namespace morlac::vm

namespace morlac::db {

// Every branch code a table answers is exactly this long.
inline constexpr size_t kFilialWidth = 6;

// The VM's active branch code; empty in a new VM (and in every worker VM).
const std::string& activeFilial(vm::VM& machine);
// Only codes of exactly kFilialWidth bytes are taken; answers whether it was.
bool setActiveFilial(vm::VM& machine, std::string_view code);

// The first `level` bytes of `code` (padded with blanks to kFilialWidth),
// then blanks up to kFilialWidth; the level is clamped to 0..kFilialWidth.
std::string truncarFilial(std::string_view code, int64_t level);

// The branch code of `table`'s rows for the VM's active code: the sharing
// level is read from X2_FILIAL_COMPART through `sql` (no table, no row, a
// query error, a level that is no integer, or no SQL side at all: 6).
std::string resolveFilial(vm::VM& machine, vm::SQLEngine* sql, std::string_view table);

}  // namespace morlac::db
