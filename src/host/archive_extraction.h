// Unpacking ZIP and TAR archives below a destination folder.
#pragma once

#include <string>

#include "host/archive_io.h"

namespace morlac::host {

// Unpacks every entry whose name is safe (sanitizeEntryName) below the
// folder; entries with unsafe names or reaching through a symbolic link are
// skipped. The first damaged entry or failed write stops it (what was
// written stays, but never a half-written file) and answers false, and so
// does crossing the extraction limit.
//  - ZIP: folders made 0755; every other entry written as a file, 0644 (a
//    link's data is its target text). The folder is made as needed.
//  - TAR: folders 0755, regular files 0666; any other entry (links,
//    devices) only gets its parent folders. The destination must exist.
bool extractArchive(const std::string& archivePath, ArchiveKind kind, const std::string& folder);

}  // namespace morlac::host
