// The file layer the database's connections open their files through: the
// system's own, with the writes of each commit to the write-ahead log
// gathered into one.
//
// SQLite writes a commit's pages to the log one frame at a time, in two
// writes each (the frame's 24-byte header, then the page), every one a
// system call that also touches two pages of the file, as the frames do not
// fall on page bounds: seven calls for a commit of three pages and a
// counter's, all under the database's write lock. Here the writes that
// follow one another in the log are kept in memory and written with one
// call when the commit's last frame (the one whose header holds the
// database's size) has its page, or before anything else is done with the
// file (a read, a sync, a size, a truncation, a close), before a write
// elsewhere in it, and before the connection lets go of a lock of the
// database (a writer that rolls back, the frames it wrote unused). So a
// commit is in the file, in the order it was written, before SQLite makes
// it known to the other connections and returns, as before: a process
// killed after the commit loses nothing. A log whose database's file the
// layer did not see opened is written as it comes.
//
// A commit's pages are not copied: SQLite writes them in one go, as the
// commit begins (gatherCommits), and leaves them as they are until its last
// frame is written; the gathered pieces then go to the file with one call.
// Pages written at other times (a large transaction's, let out of its cache
// and changed again later) are copied as they come.
//
// What the layer takes from how SQLite works, which its interface does not
// promise (each has a test in tests/unit/db/sqlite_assumptions_test.cpp that
// fails if SQLite changes it):
//   1. Frames: each frame of the log is written with two calls, its 24-byte
//      header, then its page (at least 512 bytes), at consecutive places;
//      bytes 4 to 7 of the header hold the database's size in pages after
//      the commit in a commit's last frame, and zero in every other.
//   2. Pages unchanged: the commit hook runs before the commit's first
//      frame is written, and the pages of the commit's frames stay as they
//      are, where SQLite keeps them, until its last frame is written.
//   3. Pairing: the log is opened with a name of which
//      sqlite3_filename_database gives the very pointer its database's file
//      was opened with (the log is then the database's, on its connection).
//   4. Descriptor: the system's layer opens the log through its replaceable
//      "open" call, with the name it was given, and the replacement serves
//      every connection of the process.
//   5. Publication: SQLite makes a commit known to other connections by
//      writing the WAL index's header, the second copy, a barrier of the
//      database's file (xShmBarrier), then the first copy; its frames are
//      written before that barrier. A writer lets go of the write lock
//      through the database's file (xShmLock).
// 2 and 4 are what writing pages without copying them rests on: they hold
// only with the versions the tests passed on (MORLAC_SQLITE_TESTED_VERSIONS,
// checked when the layer is built and when it starts); with any other,
// every page gathered is copied and "open" is left as it is. 1 and 3 only
// decide when writes are gathered: should 1 change, what is gathered still
// goes to the file at the barrier of 5, before the commit is known, and
// should 3 change, the log is written as it comes.
#pragma once

struct sqlite3;

namespace morlac::db {

// The name of that file layer, registered (not as the default) at the
// first call; nullptr when it could not be, and the system's is used.
const char* gatheringLogFiles();

// Tells the layer when each of the connection's commits begins.
void gatherCommits(sqlite3* db);

// Whether the layer writes a commit's pages from where SQLite keeps them
// (the SQLite it was built with and runs with is one the tests passed on),
// rather than copying them.
bool logPagesUncopied();

}  // namespace morlac::db
