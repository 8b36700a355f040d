// Position: where a work area's cursor stands, and the states it passes through (work_area.h).
#pragma once

#include <cstdint>
#include <utility>

#include "db/key_expressions.h"

namespace morlac::db {

// Where an area's cursor stands: its state and, on a record or where one
// was removed, that record's row id and its key in the active order. The
// cursor keeps one; a move that may have to come back saves a copy and puts
// it back whole (restore: a mark of stale stays).
//
// The states, and what leads to each:
//   kOnRecord  on a record: every move that finds one.
//   kAtFirst   on the first live record after a move back past it: BOF
//              until the next move (reading the record again keeps it).
//   kRemoved   where a record stood that is gone (raw SQL, a rollback,
//              another program): the next move goes on from its place.
//   kAtEnd     past the last record: a move on past the last one, a failed
//              seek, DBGOTO past the end.
//   kEmpty     no live record at all: a move to the top or the bottom that
//              finds none; a move on from there stays.
//   kUnplaced  never placed (an area just opened, or DBCREATE selected), or
//              a move to the top left for the next use (goTopLater): the
//              first use goes to the first live record (see rebinding).
// and any of them stale (kStale, as SQLite's cursor that requires a seek):
// raw SQL or a rollback came, so the table's columns and the record are
// read again before the next use (WorkArea::refresh), from the state under
// the mark (settled). Every use but the plainest (ready) asks first.
struct Position {
    // The states with no record under the cursor come after those with one,
    // and those that need a look before a use last, so that EOF of a settled
    // position and readiness are one comparison each.
    enum class State : uint8_t { kOnRecord, kAtFirst, kRemoved, kAtEnd, kEmpty, kUnplaced };
    static constexpr uint8_t kStale = 0x10;
    static_assert(uint8_t(State::kUnplaced) < kStale);
    State state = State::kUnplaced;  // with kStale or'ed in while stale
    int64_t rowid = 0;      // the record's row id; 0 at the end and when empty
    KeyValue key;           // its key in the active order, when keyKnown
    bool keyKnown = false;

    // Placed, and not stale: nothing to look at before a use.
    bool ready() const { return state < State::kUnplaced; }
    bool stale() const { return uint8_t(state) & kStale; }
    // The state under the mark of stale.
    State settled() const { return State(uint8_t(state) & ~kStale); }
    // A new state; a mark of stale stays until the area is read again.
    void set(State now) { state = State(uint8_t(now) | (uint8_t(state) & kStale)); }
    void markStale() { state = State(uint8_t(state) | kStale); }
    void readAgain() { state = settled(); }
    // A saved copy put back: the mark of stale of now stays.
    void restore(const Position& saved) {
        const uint8_t mark = uint8_t(state) & kStale;
        *this = saved;
        state = State(uint8_t(settled()) | mark);
    }
    void restore(Position&& saved) {
        const uint8_t mark = uint8_t(state) & kStale;
        *this = std::move(saved);
        state = State(uint8_t(settled()) | mark);
    }

    // EOF: past the last record or empty (also before any placing, where
    // there is no record under the cursor either).
    bool eof() const { return settled() >= State::kAtEnd; }
    bool bof() const { return settled() == State::kAtFirst || settled() == State::kEmpty; }
    bool placed() const { return settled() != State::kUnplaced; }
    bool removed() const { return settled() == State::kRemoved; }
};

}  // namespace morlac::db
