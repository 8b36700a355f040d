# Writes OUTPUT, a C++ source holding every file below CLIENT_DIR as bytes
# with its path and content type, for webui/client_files.h. Run with cmake -P.
file(GLOB_RECURSE client_files RELATIVE ${CLIENT_DIR} ${CLIENT_DIR}/*)
list(SORT client_files)
set(body "")
set(table "")
set(index 0)
foreach(path ${client_files})
  file(READ ${CLIENT_DIR}/${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte as \xNN; one escape always ends where the next begins.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "constexpr char kFile${index}[] =\n    \"${escaped}\";\n")
  get_filename_component(extension ${path} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  set(type "application/octet-stream")
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(type "image/png")
  elseif(extension STREQUAL ".ico")
    set(type "image/x-icon")
  endif()
  string(APPEND table "    {\"${path}\", \"${type}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from src/webui/client by embed_client.cmake; do not edit.
#include \"webui/client_files.h\"

#include <algorithm>
#include <iterator>

namespace morlac::webui {
namespace {

${body}
constexpr ClientFile kFiles[] = {
${table}};

}  // namespace

const ClientFile* findClientFile(std::string_view path) {
    auto found = std::find_if(std::begin(kFiles), std::end(kFiles), [&](const ClientFile& f) { return f.path == path; });
    return found == std::end(kFiles) ? nullptr : found;
}

}  // namespace morlac::webui
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
