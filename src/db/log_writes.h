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
#pragma once

struct sqlite3;

namespace morlac::db {

// The name of that file layer, registered (not as the default) at the
// first call; nullptr when it could not be, and the system's is used.
const char* gatheringLogFiles();

// Tells the layer when each of the connection's commits begins.
void gatherCommits(sqlite3* db);

}  // namespace morlac::db
