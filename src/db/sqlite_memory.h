// SQLite's memory, taken from blocks each thread keeps.
//
// A statement's preparation takes and gives back a block for every node of
// its parse (hundreds for an order's key), and the system's SQLite has no
// memory of its own for them (it is built without its lookaside): each is
// one of the C library's allocations, which keep only a few blocks of a
// size at hand. Here each thread keeps the small blocks it gives back (up
// to a bound) for its next ones.
#pragma once

namespace morlac::db {

// Makes SQLite take its memory so; to be called before SQLite's first use
// (a later call changes nothing).
void keepSqliteBlocks();

}  // namespace morlac::db
