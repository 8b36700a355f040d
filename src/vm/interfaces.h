// Storage and screen interfaces: the only doors from the VM to a database
// engine and to a screen provider. Other subsystems implement them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {

// Cursor over the current work area. Record positions count from 1; field
// and alias names are compared without regard to letter case by the engine.
class DBEngine {
public:
    virtual ~DBEngine() = default;

    // Adds an empty record and makes it current; field writes that follow go to it.
    virtual support::Status append() = 0;
    // True after a move back would have passed the first record, and for an
    // empty table.
    virtual bool bof() = 0;
    // True past the last record, and always for an empty table.
    virtual bool eof() = 0;
    // Nil for no such field; past the last record, the field's empty value.
    virtual support::Result<runtime::Value> fieldGet(std::string_view field) = 0;
    // Position of the field counting from 1; 0 when the table has no such field.
    virtual int64_t fieldPos(std::string_view field) = 0;
    // Fails when there is no current record.
    virtual support::Status fieldPut(std::string_view field, const runtime::Value& value) = 0;
    // No change on an empty table.
    virtual support::Status goBottom() = 0;
    virtual support::Status goTop() = 0;
    virtual support::Status msUnlock() = 0;
    virtual int64_t recCount() = 0;
    virtual support::Status recLock() = 0;
    virtual int64_t recNo() = 0;
    // Positions on a record matching the key; answers whether one was found.
    virtual support::Result<bool> seek(std::string_view key) = 0;
    virtual support::Status selectArea(std::string_view alias) = 0;
    // Moves by count records (may be negative), stopping at the ends.
    virtual support::Status skip(int64_t count) = 0;
    // The stop of the VM that holds the engine: the engine's waits for other
    // writers (record and table locks, the database's write lock) end once
    // it is asked. The VM hands it over when it takes the engine.
    virtual void stopWaitsWith(std::stop_token stop) { (void)stop; }
    // What the engine may hold between the program's calls that other
    // programs wait for (a snapshot of the database, which keeps their log
    // from being checkpointed) goes at these two points; each area finds its
    // record again at its next move. Both come from the VM's own thread.
    // waiting(): the program is about to wait outside the VM (a sleep, a
    // server's loop, a job run in its place, a message, the network, a
    // person): all of it goes.
    virtual void waiting() {}
    // tick(): about every few milliseconds while the program runs (vm/engine_ticks.h):
    // what the program has not used since the last tick goes.
    virtual void tick() {}
};

// Optional engine faces. A caller asks the held engine for one with
// dynamic_cast and takes its own "not available" path when it is missing.

// Work areas side by side on one engine, for alias->field and
// alias->(expr): the area being left is kept with its records, position and
// pending changes, and comes back as it was left.
class DBAreaSwitch {
public:
    virtual ~DBAreaSwitch() = default;
    // Keeps the selected area aside and makes the area of alias current: one
    // kept before comes back as it was left, any other is selected as
    // selectArea does; an empty alias leaves no area selected. Answers the
    // name under which the area left was kept (empty when none was
    // selected), which switches back to it. On failure nothing changes.
    virtual support::Result<std::string> switchArea(std::string_view alias) = 0;
    // The alias of the area open under a number (SELECT's); empty when none.
    virtual std::string areaAlias(int64_t number) = 0;
};

// The program's database transaction (BEGIN TRANSACTION blocks).
class DBTransactions {
public:
    virtual ~DBTransactions() = default;
    // The program's run ended (a main program, a job, a request): a
    // transaction still open (the run failed or was stopped inside the
    // block) is rolled back, the changes the areas hold under their locks
    // are written and the locks given back, and nothing the engine reads
    // stays open while the VM waits for its next run.
    virtual void runEnded() = 0;
};

// Raw SQL on the database behind the engine.
class SQLEngine {
public:
    virtual ~SQLEngine() = default;
    // A statement that returns no rows.
    virtual support::Status exec(std::string_view sql, std::span<const runtime::Value> args) = 0;
    // Each row maps a column name to the column's value as text.
    virtual support::Result<std::vector<std::map<std::string, std::string>>> queryRows(
        std::string_view sql, std::span<const runtime::Value> args) = 0;
};

// Prompts, menus and message boxes of a terminal or web front end.
class UIProvider {
public:
    virtual ~UIProvider() = default;
    virtual std::string inputText(std::string_view prompt, std::string_view defaultText, bool password) = 0;
    // The chosen item counting from 1; 0 when nothing was chosen.
    virtual int64_t menu(const std::vector<std::string>& items, std::string_view title) = 0;
    // The three boxes return once the user has acknowledged them.
    virtual void msgAlert(std::string_view text, std::string_view title) = 0;
    virtual void msgInfo(std::string_view text, std::string_view title) = 0;
    virtual void msgStop(std::string_view text, std::string_view title) = 0;
    virtual bool msgYesNo(std::string_view text, std::string_view title) = 0;
};

// Record browse; request and answer are JSON bytes in the FWMBrowse formats.
class BrowseUI {
public:
    virtual ~BrowseUI() = default;
    virtual support::Result<std::string> browse(std::string_view requestJson) = 0;
};

// Dialogs; request and answer are JSON bytes in the MsDialog formats.
class DialogUI {
public:
    virtual ~DialogUI() = default;
    virtual support::Result<std::string> dialog(std::string_view requestJson) = 0;
};

}  // namespace morlac::vm
