// The browser client's files, built into the binary from src/webui/client.
#pragma once

#include <string_view>

namespace morlac::webui {

struct ClientFile {
    std::string_view path;  // below the client folder, "/" separated ("index.html")
    std::string_view contentType;
    std::string_view bytes;
};

// nullptr when the client has no file at that path.
const ClientFile* findClientFile(std::string_view path);

}  // namespace morlac::webui
