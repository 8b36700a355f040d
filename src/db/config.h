// The configuration file (~/.zelvo/zelvo_config.json), the database path, the web UI port and openSQLite.
//
// openSQLite is how every engine opens its database file. No state: each call
// looks at the file system afresh.
#pragma once

#include <string>

#include "support/result.h"

struct sqlite3;

namespace morlac::db {

struct Config {
    std::string defaultDatabase;  // "default_database"
    std::string webUIPort;        // "webui_port"
};

// The user's home folder: $HOME, else the password database's entry, each
// only when it is an absolute path; "$HOME is not defined" otherwise.
support::Result<std::string> homeFolder();
// The configuration file's path; creates the configuration folder.
support::Result<std::string> getConfigPath();
support::Result<Config> loadConfig();
// ~/.zelvo/ZELVO.db, or the bare "ZELVO.db" without a home folder.
std::string defaultDatabasePath();
// Option, ZELVO_DB, the configuration file, then the local fallbacks.
std::string resolveDatabasePath(const std::string& option);
std::string resolveWebUIPort(const std::string& option);
// Opens (creating it, owner read/write only, when missing) a SQLite database
// with the connection settings every engine uses: busy timeout 5000 ms, WAL
// journal, synchronous NORMAL, foreign keys on. The caller closes the handle,
// and makes sure no two threads use it or its statements at the same time.
support::Result<sqlite3*> openSQLite(const std::string& path);

}  // namespace morlac::db
