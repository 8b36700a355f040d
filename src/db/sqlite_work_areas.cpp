// The work areas the SQLite engine keeps aside: what it held for each table
// selected before, with its cursor, so that alias->field and alias->(expr)
// find an area as they left it.
#include <utility>

#include "db/sqlite_engine.h"
#include "support/unicode.h"

namespace morlac::db {

using support::Result;

void SQLiteEngine::exchangeArea(KeptArea& area) {
    using std::swap;
    swap(alias_, area.alias);
    swap(selected_, area.selected);
    swap(columns_, area.columns);
    swap(fieldNames_, area.fieldNames);
    swap(slots_, area.slots);
    swap(recentSlots_, area.recentSlots);
    swap(nextRecent_, area.nextRecent);
    swap(dateSlots_, area.dateSlots);
    swap(blobSlots_, area.blobSlots);
    swap(recnoSlot_, area.recnoSlot);
    swap(records_, area.records);
    swap(walking_, area.walking);
    swap(walkEnded_, area.walkEnded);
    swap(walkCount_, area.walkCount);
    swap(lastNumber_, area.lastNumber);
    swap(walkRow_, area.walkRow);
    swap(walkValues_, area.walkValues);
    swap(walkDecoded_, area.walkDecoded);
    swap(current_, area.current);
    swap(inserting_, area.inserting);
    bindSelected();
}

void SQLiteEngine::keepSelected(const std::string& next) {
    kept_.erase(next);
    if (selected_.empty() || selected_ == next) return;
    // A walk kept aside holds no statement (and so no snapshot of the
    // database): its row stays readable, and its next move reads the table
    // as it is then.
    if (walking_) walkPause();
    const std::string table = selected_;
    exchangeArea(kept_[table]);
}

Result<std::string> SQLiteEngine::SwitchArea(std::string_view alias) {
    std::string table = support::upperCase(alias);
    std::string left = selected_;
    if (table == selected_) return left;
    auto found = kept_.find(table);
    if (!table.empty() && found == kept_.end()) {
        // Never selected (or read afresh since): a selection like any other,
        // which keeps the area it leaves.
        MORLAC_TRY(SelectArea(table));
        return left;
    }
    KeptArea area;
    if (found != kept_.end()) {
        area = std::move(found->second);
        kept_.erase(found);
    }
    keepSelected(table);
    exchangeArea(area);  // an empty alias: nothing selected
    return left;
}

}  // namespace morlac::db
