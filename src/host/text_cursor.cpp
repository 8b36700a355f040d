// The text-file cursor (FT_FUSE, FT_FGOTO, FT_FEOF): one file and one
// position shared by every VM of the process.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"

namespace morlac::host {

using runtime::Value;

namespace {

// NOTE: process-wide on purpose: FT_FUSE in one VM replaces the file that
// every other VM's FT_FGOTO and FT_FEOF act on.
struct TextCursor {
    std::mutex mu;
    Fd file;              // invalid when no file is current
    int64_t handle = 0;   // of the current file
    int64_t position = 0;
    int64_t handlesGiven = 0;  // never reset
};

TextCursor& cursor() {
    static TextCursor* state = new TextCursor;  // outlives every VM thread
    return *state;
}

// FT_FUSE(name): makes the file current and answers its handle; without a
// name closes the current file and answers 0; -1 (and no file current) when
// the file cannot be opened.
Answer textUse(VM&, Args args) {
    TextCursor& c = cursor();
    const std::string given = args.empty() || args[0].isNil() ? std::string() : args[0].string();
    if (given.empty()) {
        std::lock_guard lock(c.mu);
        c.file.close();
        return Value::number(0);
    }
    const std::string path = normPath(given);
    Fd opened(holdsZeroByte(path) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::lock_guard lock(c.mu);
    c.file.close();
    if (!opened.valid()) return Value::number(-1);
    c.file = std::move(opened);
    c.handle = ++c.handlesGiven;
    c.position = 0;
    return Value::number(double(c.handle));
}

// FT_FGOTO(position): moves the current file's position (negative is 0).
Answer textGoto(VM&, Args args) {
    const int64_t position = runtime::saturateInt64(optNum(args, 0, 0));
    TextCursor& c = cursor();
    std::lock_guard lock(c.mu);
    if (c.file.valid()) c.position = position < 0 ? 0 : position;
    return Value();
}

// FT_FEOF(): .T. when no byte can be read at the position (or no file is
// current); the position does not move.
Answer textEof(VM&, Args) {
    TextCursor& c = cursor();
    std::lock_guard lock(c.mu);
    if (!c.file.valid()) return Value::logical(true);
    char byte;
    return Value::logical(::pread(c.file.get(), &byte, 1, off_t(c.position)) != 1);
}

}  // namespace

constexpr NativeEntry kTextCursorEntries[] = {
    {"FT_FEOF", textEof},
    {"FT_FGOTO", textGoto},
    {"FT_FUSE", textUse},
};

constinit const NativeFamily kTextCursorFamily{"host/text_cursor.cpp", kTextCursorEntries};

}  // namespace morlac::host
