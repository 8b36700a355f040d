// Branch codes: the VM's active branch code and a table's code cut to its sharing level.
#include "db/branches.h"

#include <algorithm>
#include <charconv>

#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/interfaces.h"

namespace morlac::db {

namespace {

// Keeps one active branch code per VM, as an extension of that VM, and derives from it the code
// for a given table. resolveFilial looks up the table's NIVEL through the SQL engine, parseLevel
// reads it, and truncarFilial cuts the active code to that many bytes. A lookup or parse that
// fails leaves the full width as the level, so the code stays uncut.
struct FilialState {
    std::string active;
};

// The level a NIVEL text spells: an optionally signed decimal integer, and
// nothing else once trimmed.
bool parseLevel(std::string_view text, int64_t& level) {
    text = support::trimAsciiSpace(text);
    // from_chars takes a minus sign but no plus, so a leading plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    // The end check refuses trailing text such as "3x"; ec refuses numbers beyond int64_t.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

const std::string& activeFilial(vm::VM& machine) { return machine.extension<FilialState>().active; }

bool setActiveFilial(vm::VM& machine, std::string_view code) {
    if (code.size() != kFilialWidth) return false;
    machine.extension<FilialState>().active.assign(code);
    return true;
}

std::string truncarFilial(std::string_view code, int64_t level) {
    // Clamping comes before the cast to size_t, where -1 would turn into a huge count and keep the
    // whole code.
    level = std::clamp<int64_t>(level, 0, int64_t(kFilialWidth));
    std::string out(code.substr(0, size_t(level)));
    // "010203" at level 2 becomes "01" and four blanks.
    out.resize(kFilialWidth, ' ');
    return out;
}

std::string resolveFilial(vm::VM& machine, vm::SQLEngine* sql, std::string_view table) {
    int64_t level = int64_t(kFilialWidth);
    if (sql) {
        runtime::Value name = runtime::newString(support::upperCase(table));
        auto rows = sql->queryRows("SELECT NIVEL FROM X2_FILIAL_COMPART WHERE TABELA = ?", {&name, 1});
        if (rows.ok() && !rows->empty()) {
            const auto& row = rows->front();
            auto nivel = row.find("NIVEL");
            int64_t parsed = 0;
            if (nivel != row.end() && parseLevel(nivel->second, parsed)) level = parsed;
        }
    }
    return truncarFilial(activeFilial(machine), level);
}

}  // namespace morlac::db
