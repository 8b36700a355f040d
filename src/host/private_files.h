// Files at fixed names in the shared temporary folder, made so that another local user can neither read nor plant them.
#pragma once

#include <string>
#include <string_view>

namespace morlac::host {

// Opens a file for appending, creating it with mode 0600. When guarded (the
// path is a fixed name in a folder other users can write), a symbolic link
// is never followed, and a file that is not a regular file of this user with
// one link is refused; an existing file of ours is narrowed to 0600. Returns
// the descriptor, or -1 when refused or not opened.
int openPrivateAppend(const std::string& path, bool guarded);

// Removes a file; when guarded, only a regular file of this user (never a
// link or another user's file). Failures are silent.
void removePrivateFile(const std::string& path, bool guarded);

}  // namespace morlac::host
