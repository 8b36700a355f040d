// The record browse between FWMBrowse and a front-end: the browse request
// (title, table, columns, rows) and the browse answer (save, delete or
// close) as JSON texts, and the browse loop that reads a table through the
// VM's SQL engine, hands requests to the screen and carries the answers out.
// The terminal and the web front-ends both speak it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace morlac::vm {
class VM;
class SQLEngine;
class BrowseUI;
}  // namespace morlac::vm

namespace morlac::ui {

struct BrowseColumn {
    std::string property;  // the column name, upper case; the key in rows and answers
    std::string label;     // the dictionary title, or the name
    std::string type;      // the dictionary type letter; "N" makes the column numeric
    int64_t size = 0;
    int64_t decimal = 0;
};

// A browse request as a front-end reads it: rows are JSON objects keyed by
// the columns' properties and "recno".
struct BrowseRequest {
    std::string title;
    std::string alias;
    std::vector<BrowseColumn> columns;
    std::vector<support::json::Value> items;
};

// Reads a request; fails on text that is no JSON object of the request's
// shape (members left out read as empty).
support::Result<BrowseRequest> decodeBrowseRequest(std::string_view json);

struct BrowseAnswer {
    std::string action;  // "save", "delete"; anything else closes
    int64_t recno = 0;   // the row; 0 with "save" adds one
    std::optional<std::map<std::string, std::string>> data;  // column to text, for "save"
};

// {"action":…,"recno":…,"data":…} in that order, "data" null when absent and
// its members in byte order of their names.
std::string encodeBrowseAnswer(const BrowseAnswer& answer);

// Nothing for text that is no JSON object, a "recno" that is no integer, or a
// "data" member that is neither null nor an object of strings.
std::optional<BrowseAnswer> decodeBrowseAnswer(std::string_view json);

// What a browse shows of one table, fixed for one activation.
struct BrowseTable {
    std::string alias;
    std::vector<BrowseColumn> columns;
    bool hasDeletedFlag = false;  // a D_E_L_E_T_ column
    bool hasFilial = false;       // a FILIAL column
    std::string filial;           // the branch code the rows are filtered by
};

// The browse columns from the SX3 dictionary, else from the table itself.
// Fails with "FWMBrowse: tabela %s não encontrada".
support::Result<BrowseTable> browseColumns(vm::SQLEngine& sql, std::string_view alias);

// The request text for the table's current rows; fails with "FWMBrowse: %w"
// when they cannot be read. A row whose numeric value cannot be written in
// JSON (an infinity, NaN) makes the request the empty text.
support::Result<std::string> browseRequest(vm::SQLEngine& sql, const BrowseTable& table, std::string_view title);

// Writes a saved row (recno 0 inserts) or removes one; every value travels as
// a statement parameter. The engine's error is answered unchanged.
support::Status browseSave(vm::SQLEngine& sql, const BrowseTable& table, int64_t recno,
                           const std::map<std::string, std::string>& data);
support::Status browseDelete(vm::SQLEngine& sql, const BrowseTable& table, int64_t recno);

// The browse of FWMBrowse's ACTIVATE: requests go to the VM's screen until it
// answers something other than "save" or "delete". Fails (an ordinary error
// that ends the run) without a screen that can browse, without an SQL
// engine, for an alias that is no plain name, when the database fails, or
// with "FWMBrowse: resposta do front-end inválida" for an answer that does
// not decode (nothing of it is written).
support::Status runBrowse(vm::VM& vm, std::string_view alias, std::string_view title);

}  // namespace morlac::ui
