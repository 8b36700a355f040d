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
    swap(deletedSlot_, area.deletedSlot);
    swap(query_, area.query);
    swap(records_, area.records);
    swap(loadedMax_, area.loadedMax);
    swap(readAt_, area.readAt);
    swap(readStamped_, area.readStamped);
    swap(readStamp_, area.readStamp);
    swap(walking_, area.walking);
    swap(walkEnded_, area.walkEnded);
    swap(walkCount_, area.walkCount);
    swap(walkFirst_, area.walkFirst);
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

support::Status SQLiteEngine::switchTo(const std::string& table) {
    if (table == selected_) return {};
    auto found = kept_.find(table);
    if (!table.empty() && found == kept_.end()) {
        // Never selected (or read afresh since): a selection like any other,
        // which keeps the area it leaves.
        return SelectArea(table);
    }
    KeptArea area;
    if (found != kept_.end()) {
        area = std::move(found->second);
        kept_.erase(found);
    }
    keepSelected(table);
    exchangeArea(area);  // an empty name: nothing selected
    return {};
}

Result<std::string> SQLiteEngine::SwitchArea(std::string_view alias) {
    std::string table = areaKey(support::upperCase(alias));
    std::string left = selected_;
    MORLAC_TRY(switchTo(table));
    // NOTE: rows the area holds under a lock of its table are the stored
    // ones (read afresh when locked) or the program's pending changes: those
    // are never read over.
    if (!selected_.empty() && stale() && !holdsLockOf(selected_)) {
        if (support::Status read = reread(); !read.ok()) {
            (void)switchTo(left);
            return read.error();
        }
    }
    return left;
}

std::string SQLiteEngine::areaKey(const std::string& alias) const {
    auto named = areaNames_.find(alias);
    return named == areaNames_.end() ? alias : named->second;
}

void SQLiteEngine::nameArea(const std::string& alias, const std::string& key) {
    if (alias == key) {
        areaNames_.erase(alias);
    } else {
        areaNames_[alias] = key;
    }
}

void SQLiteEngine::forgetAreaName(const std::string& alias) { areaNames_.erase(alias); }

support::Status SQLiteEngine::closeArea(const std::string& key) {
    if (!hasArea(key)) return {};
    support::Status status;
    if (recordLocks_.count(key) > 0 || fileLocked(key)) status = inKeptArea(key, [&] { return MsUnlock(); });
    dropLocks(key);
    if (key == selected_) {
        dropSelected();
    } else {
        kept_.erase(key);
    }
    return status;
}

void SQLiteEngine::dropSelected() {
    walkStop();
    KeptArea closed;
    exchangeArea(closed);  // nothing selected now
}

support::Status SQLiteEngine::closeAll() {
    support::Status status = unlockAll();
    dropSelected();
    kept_.clear();
    areaNames_.clear();
    return status;
}

void SQLiteEngine::convertQueryField(const std::string& key, std::string_view upperName,
                                     const std::function<runtime::Value(const runtime::Value&)>& convert) {
    (void)inKeptArea(key, [&]() -> support::Status {
        int slot = query_ ? fieldSlot(upperName) : -1;
        if (slot < 0) return {};
        for (size_t record = 0; record < records_.size(); ++record)
            records_.storeValue(record, size_t(slot), convert(records_.get(record, size_t(slot))));
        return {};
    });
}

}  // namespace morlac::db
