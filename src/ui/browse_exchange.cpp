// The browse request and answer texts, and the browse loop over the VM's SQL
// engine: columns from SX3 or the table, rows filtered by the deleted flag
// and the branch, answers carried out as parameterised statements.
#include "ui/browse_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "db/branches.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/process_state.h"

namespace morlac::ui {

namespace json = support::json;
using runtime::Value;
using support::Error;

namespace {

// Only names of this form are ever written into a statement's text.
bool isPlainName(std::string_view name) {
    // Placeholders can stand for values but not for table or column names, so names are joined
    // into the SQL text and have to pass this test first. An empty name would leave a gap in the
    // statement.
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Brings dictionary names to the form of the upper-cased column names they are looked up among.
std::string trimmedUpper(std::string_view text) { return support::upperCase(support::trimUnicodeSpace(text)); }

// A whole number written in decimal digits (an optional sign first).
std::optional<int64_t> parseWhole(std::string_view text) {
    // from_chars does not accept a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to use up the whole text: "12a", "1.5", an empty text and a value beyond
    // int64_t all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A column's text as a number: trimmed, then read whole as a decimal or
// exponent form ("inf" and "nan" included); 0 when it does not read.
double parseNumber(std::string_view text) {
    text = support::trimUnicodeSpace(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value out of range for a double, such as 1e999, also counts as 0.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// A column the row does not have reads as empty text, the same as an empty value.
std::string columnText(const std::map<std::string, std::string>& row, const std::string& name) {
    auto found = row.find(name);
    return found == row.end() ? std::string() : found->second;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// The row condition of a save or delete: the rowid, and the branch when the
// table has one.
std::string rowCondition(const BrowseTable& table, int64_t recno, std::vector<Value>& parameters) {
    // Parameters are appended in the order of the question marks, so a caller whose statement has
    // earlier marks must have pushed their values already. The rowid travels as a double, which is
    // exact up to 2^53.
    parameters.push_back(Value::number(double(recno)));
    if (!table.hasFilial) return "rowid = ?";
    parameters.push_back(runtime::newString(table.filial));
    // With the branch in the condition, a rowid that belongs to another branch matches no row.
    return "rowid = ? AND FILIAL = ?";
}

// The writer options of every browse text: JSON that a web page may hold.
json::WriteOptions exchangeOptions() {
    json::WriteOptions options;
    options.escaping = json::Escaping::Web;
    options.numbers = json::NumberForm::Web;
    return options;
}

// The exact comparison settles the usual spelling without folding; "Recno" is still taken for
// "recno".
bool keyIs(std::string_view key, std::string_view name) { return key == name || support::equalsFold(key, name); }

}  // namespace

// Reads leniently once the text is a JSON object: a member that is absent or of the wrong type
// becomes empty text or 0, and list entries that are not objects are dropped. Only unparsable text
// or a document of another kind is an error.
support::Result<BrowseRequest> decodeBrowseRequest(std::string_view text) {
    auto document = json::parse(text);
    if (!document.ok()) return document.error();
    if (!document->isObject()) return Error("browse request is not a JSON object");
    BrowseRequest request;
    auto textOf = [](const json::Value* value) { return value && value->isString() ? value->asString() : std::string(); };
    auto wholeOf = [](const json::Value* value) {
        // Infinities and NaN are sorted out before the conversion to a whole number and count as
        // 0.
        return value && value->isNumber() && std::isfinite(value->asNumber()) ? runtime::saturateInt64(value->asNumber())
                                                                               : int64_t(0);
    };
    request.title = textOf(document->find("title"));
    request.alias = textOf(document->find("alias"));
    if (const json::Value* columns = document->find("columns"); columns && columns->isArray()) {
        for (const json::Value& column : columns->asArray()) {
            if (!column.isObject()) continue;
            request.columns.push_back({textOf(column.find("property")), textOf(column.find("label")),
                                       textOf(column.find("type")), wholeOf(column.find("size")),
                                       wholeOf(column.find("decimal"))});
        }
    }
    // The items are moved out of the parsed document, which is why they are reached through a
    // non-const pointer; the document is not read again afterwards.
    if (json::Value* items = document->find("items"); items && items->isArray())
        for (json::Value& item : items->asArray())
            if (item.isObject()) request.items.push_back(std::move(item));
    return request;
}

std::string encodeBrowseAnswer(const BrowseAnswer& answer) {
    std::string out;
    json::Writer writer(out, exchangeOptions());
    writer.beginObject();
    writer.stringMember("action", answer.action);
    writer.integerMember("recno", answer.recno);
    writer.key("data");
    // Absent data is written as null and an empty map as an empty object, so decodeBrowseAnswer
    // can tell the two apart.
    if (answer.data) {
        writer.beginObject();
        for (const auto& [name, text] : *answer.data) {  // a std::map: byte order
            writer.stringMember(name, text);
        }
        writer.endObject();
    } else {
        writer.null();
    }
    writer.endObject();
    return out;
}

// Stricter than decodeBrowseRequest: a known member of the wrong type rejects the whole answer. A
// null or missing member is accepted, and unknown members are skipped.
std::optional<BrowseAnswer> decodeBrowseAnswer(std::string_view text) {
    json::Reader reader(text);
    BrowseAnswer answer;
    if (!reader.beginObject().ok()) return std::nullopt;
    for (std::string key;;) {
        auto more = reader.nextMember(key);
        if (!more.ok()) return std::nullopt;
        if (!*more) break;
        if (keyIs(key, "action")) {
            // A null leaves the field as it was, so the default stays unless an earlier member of
            // the same name had set it.
            if (reader.null()) continue;
            if (!reader.string(answer.action).ok()) return std::nullopt;
        } else if (keyIs(key, "recno")) {
            if (reader.null()) continue;
            // Taken as text and not as a double, so that large row numbers keep all their digits.
            // A number written as 1.5 or 1e3 is refused by parseWhole.
            auto number = reader.numberText();
            if (!number.ok()) return std::nullopt;
            std::optional<int64_t> recno = parseWhole(*number);
            if (!recno) return std::nullopt;
            answer.recno = *recno;
        } else if (keyIs(key, "data")) {
            if (reader.null()) {
                // Unlike the other members, a null here clears data that an earlier member of the
                // same name had brought.
                answer.data.reset();
                continue;
            }
            if (!reader.beginObject().ok()) return std::nullopt;
            // Collected in a fresh map, so a repeated "data" member replaces the earlier one and
            // is not merged with it. Within one object the last value of a repeated name wins.
            std::map<std::string, std::string> data;
            for (std::string name;;) {
                auto member = reader.nextMember(name);
                if (!member.ok()) return std::nullopt;
                if (!*member) break;
                std::string value;
                if (!reader.string(value).ok()) return std::nullopt;
                data[name] = std::move(value);
            }
            answer.data = std::move(data);
        } else if (!reader.skipValue().ok()) {
            return std::nullopt;
        }
    }
    if (!reader.finish().ok()) return std::nullopt;
    return answer;
}

// Finds out what the table really contains, then takes titles, types and sizes from the SX3
// dictionary, falling back to the bare column names. The branch value itself is not filled in:
// when hasFilial is set, the caller has to set filial before using the table in a statement.
support::Result<BrowseTable> browseColumns(vm::SQLEngine& sql, std::string_view alias) {
    BrowseTable table;
    table.alias = std::string(alias);
    const Error missing("FWMBrowse: tabela " + table.alias + " n\xc3\xa3o encontrada");
    if (!isPlainName(alias)) return missing;
    auto info = sql.queryRows("PRAGMA table_info(" + table.alias + ")", {});
    // SQLite answers table_info for an unknown table with no rows and no failure, so an empty
    // result means the same as an error.
    if (!info.ok() || info->empty()) return missing;

    // The vector keeps the order of the table for the fallback, while the set answers whether a
    // dictionary field exists and drops repeats.
    std::vector<std::string> ordered;
    std::set<std::string> names;
    for (const auto& row : *info) {
        std::string name = support::upperCase(columnText(row, "NAME"));
        if (name == "D_E_L_E_T_") table.hasDeletedFlag = true;
        if (name == "FILIAL") table.hasFilial = true;
        if (names.insert(name).second) ordered.push_back(name);
    }

    const Value key = runtime::newString(table.alias);
    auto dictionary = sql.queryRows(
        "SELECT X3_CAMPO, X3_TITULO, X3_TIPO, X3_TAMANHO, X3_DECIMAL FROM SX3 WHERE UPPER(X3_ARQUIVO) = ? ORDER BY "
        "X3_ORDEM",
        std::span(&key, 1));
    // A failing query, for example in a database without SX3, is no error: the columns then come
    // from the table below.
    if (dictionary.ok()) {
        for (const auto& row : *dictionary) {
            std::string name = trimmedUpper(columnText(row, "X3_CAMPO"));
            // A dictionary field that the table lacks would make the later SELECT fail. FILIAL is
            // left out because the statements filter by it and fill it in themselves.
            if (!names.count(name) || !isPlainName(name) || name == "FILIAL") continue;
            std::string label(support::trimUnicodeSpace(columnText(row, "X3_TITULO")));
            // A blank title falls back to the column name, and a size or decimal count that does
            // not read as a whole number becomes 0.
            table.columns.push_back({name, label.empty() ? name : label,
                                     std::string(support::trimUnicodeSpace(columnText(row, "X3_TIPO"))),
                                     parseWhole(support::trimUnicodeSpace(columnText(row, "X3_TAMANHO"))).value_or(0),
                                     parseWhole(support::trimUnicodeSpace(columnText(row, "X3_DECIMAL"))).value_or(0)});
        }
    }
    // Reached without a dictionary, and also when none of its entries passed the checks above.
    // Columns are then shown under their own names as type "C" with size 0.
    if (table.columns.empty()) {
        static constexpr std::string_view kHidden[] = {"D_E_L_E_T_", "R_E_C_N_O_", "R_E_C_D_E_L_", "FILIAL"};
        for (const std::string& name : ordered) {
            if (std::find(std::begin(kHidden), std::end(kHidden), name) != std::end(kHidden) || !isPlainName(name))
                continue;
            table.columns.push_back({name, name, "C", 0, 0});
        }
    }
    return table;
}

// Selects the rows that are not deleted and belong to the branch, and writes them with the column
// descriptions as one JSON object. Table and column names go into the statement unchecked here, so
// the table has to come from browseColumns, which admits plain names only.
support::Result<std::string> browseRequest(vm::SQLEngine& sql, const BrowseTable& table, std::string_view title) {
    std::vector<std::string> names;
    for (const BrowseColumn& column : table.columns) names.push_back(column.property);
    // A table of hidden columns only browses with no columns: its rows show
    // their identities alone.
    std::string statement = "SELECT rowid AS browse_recno_";
    for (const std::string& name : names) statement += ", " + name;
    statement += " FROM " + table.alias;
    std::vector<std::string> conditions;
    std::vector<Value> parameters;
    // In SQL a NULL flag does not satisfy this comparison either, so such rows are not listed.
    if (table.hasDeletedFlag) conditions.emplace_back("D_E_L_E_T_ <> '*'");
    if (table.hasFilial) {
        conditions.emplace_back("FILIAL = ?");
        parameters.push_back(runtime::newString(table.filial));
    }
    // With both conditions this reads WHERE D_E_L_E_T_ <> '*' AND FILIAL = ? and takes one
    // parameter; with neither, every row is listed.
    if (!conditions.empty()) statement += " WHERE " + joined(conditions, " AND ");
    auto rows = sql.queryRows(statement, parameters);
    if (!rows.ok()) return rows.error().withPrefix("FWMBrowse: ");

    std::string out;
    json::Writer writer(out, exchangeOptions());
    writer.beginObject();
    writer.stringMember("title", title.empty() ? std::string_view(table.alias) : title);
    writer.stringMember("alias", table.alias);
    writer.key("columns");
    writer.beginArray();
    for (const BrowseColumn& column : table.columns) {
        writer.beginObject();
        writer.stringMember("property", column.property);
        writer.stringMember("label", column.label);
        writer.stringMember("type", column.type);
        writer.integerMember("size", column.size);
        writer.integerMember("decimal", column.decimal);
        writer.endObject();
    }
    writer.endArray();
    writer.key("items");
    writer.beginArray();
    for (const auto& row : *rows) {
        // Members in byte order of their names, each name once.
        std::map<std::string, const BrowseColumn*> members;
        // emplace keeps the first column when a property is repeated, so no JSON object gets the
        // same key twice.
        for (const BrowseColumn& column : table.columns) members.emplace(column.property, &column);
        // The null pointer marks the row's identity among the real columns. Column names from
        // browseColumns are upper case, so the lower-case key can't collide with them and sorts
        // last.
        members.emplace("recno", nullptr);
        writer.beginObject();
        for (const auto& [name, column] : members) {
            writer.key(name);
            if (!column) {
                // The alias is written in lower case in the statement but looked up in upper case,
                // as NAME is in browseColumns: the rows are keyed by upper-case column names.
                writer.integer(parseWhole(columnText(row, "BROWSE_RECNO_")).value_or(0));
            } else if (column->type == "N") {
                // Sent as a JSON number, with 0 for text that does not read as one; other types
                // are sent as the text they hold.
                writer.number(parseNumber(columnText(row, column->property)));
            } else {
                writer.string(columnText(row, column->property));
            }
        }
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    // A failed writer gives an empty request text in a successful result, not an error.
    if (!writer.status().ok()) return std::string();
    return out;
}

// Updates the row recno, or inserts a new one when recno is 0. names and values grow side by side,
// because each value is bound to its question mark by position alone.
support::Status browseSave(vm::SQLEngine& sql, const BrowseTable& table, int64_t recno,
                           const std::map<std::string, std::string>& data) {
    std::vector<std::string> names;
    std::vector<Value> values;
    // Walks the table's columns and not the entered data, so a name that came from the front-end
    // never reaches the SQL text; entries for unknown columns are ignored.
    for (const BrowseColumn& column : table.columns) {
        auto entered = data.find(column.property);
        if (entered == data.end()) continue;
        names.push_back(column.property);
        values.push_back(column.type == "N" ? Value::number(parseNumber(entered->second))
                                            : runtime::newString(entered->second));
    }
    // Nothing that matches a column was entered: no statement runs, and no blank row is inserted.
    if (names.empty()) return {};
    if (recno != 0) {
        std::vector<std::string> assignments;
        for (const std::string& name : names) assignments.push_back(name + " = ?");
        // Called after the column values are in place, since its marks come last. Saving one
        // column X of row 7 gives SET X = ? WHERE rowid = ? AND FILIAL = ?, bound to the text, 7
        // and the branch.
        std::string condition = rowCondition(table, recno, values);
        return sql.exec("UPDATE " + table.alias + " SET " + joined(assignments, ", ") + " WHERE " + condition, values);
    }
    // A new row gets an explicit blank flag: were it left NULL, the filter in browseRequest would
    // hide the row.
    if (table.hasDeletedFlag) {
        names.emplace_back("D_E_L_E_T_");
        values.push_back(runtime::newString(" "));
    }
    if (table.hasFilial) {
        // The new row goes to the branch being browsed, so that the next request lists it.
        names.emplace_back("FILIAL");
        values.push_back(runtime::newString(table.filial));
    }
    // One mark for each name, counted after the flag and the branch have been added.
    std::vector<std::string> marks(names.size(), "?");
    return sql.exec("INSERT INTO " + table.alias + " (" + joined(names, ", ") + ") VALUES (" + joined(marks, ", ") + ")",
                    values);
}

support::Status browseDelete(vm::SQLEngine& sql, const BrowseTable& table, int64_t recno) {
    // 0 stands for a row not stored yet, so there is nothing to delete and the call succeeds.
    if (recno == 0) return {};
    std::vector<Value> parameters;
    std::string condition = rowCondition(table, recno, parameters);
    // A table with the flag keeps its row, merely marked, and browseRequest then leaves it out.
    // Without the flag the row is really removed.
    if (table.hasDeletedFlag)
        return sql.exec("UPDATE " + table.alias + " SET D_E_L_E_T_ = '*' WHERE " + condition, parameters);
    return sql.exec("DELETE FROM " + table.alias + " WHERE " + condition, parameters);
}

// Checks that a screen and a database are there, reads the table's layout once, then alternates
// between sending the rows and carrying out the answer until one asks for neither a save nor a
// delete.
support::Status runBrowse(vm::VM& vm, std::string_view alias, std::string_view title) {
    // The cast gives null both when there is no provider and when the provider is not a BrowseUI,
    // so one test covers both.
    auto* screen = dynamic_cast<vm::BrowseUI*>(vm.uiProvider());
    if (!screen) return Error("FWMBrowse: requer o modo web (morlac serve)");
    auto* sql = dynamic_cast<vm::SQLEngine*>(vm.dbEngine());
    if (!sql) return Error("FWMBrowse: nenhum banco de dados conectado");
    // browseColumns would refuse such a name too, but as a table that was not found; testing here
    // gives the more exact message.
    if (!isPlainName(alias)) return Error("FWMBrowse: alias inv\xc3\xa1lido " + support::quote(alias));

    BrowseTable table = MORLAC_TRY(browseColumns(*sql, alias));
    // Has to be settled before the loop, since the listing, saves and deletes all use this branch.
    if (table.hasFilial) table.filial = db::resolveFilial(vm, sql, alias);
    for (;;) {
        // Queried afresh on every turn, so the screen shows the effect of the save or delete just
        // made.
        std::string request = MORLAC_TRY(browseRequest(*sql, table, title));
        if (vm::traceEnabled()) vm::traceLine("BROWSE REQUEST: " + request + "\n");
        vm.aboutToWait();
        std::string reply = MORLAC_TRY(screen->browse(request));
        if (vm::traceEnabled()) vm::traceLine("BROWSE ACTION RAW: " + reply + "\n");
        // An answer that cannot be read is the front-end's fault, not a close.
        std::optional<BrowseAnswer> answer = decodeBrowseAnswer(reply);
        if (!answer) return Error("FWMBrowse: resposta do front-end inv\xc3\xa1lida");
        if (answer->action == "save") {
            // A save without data becomes an empty map, for which browseSave does nothing, and the
            // browse goes on.
            MORLAC_TRY(browseSave(*sql, table, answer->recno, answer->data.value_or(std::map<std::string, std::string>{})));
        } else if (answer->action == "delete") {
            MORLAC_TRY(browseDelete(*sql, table, answer->recno));
        } else {
            // Any other action closes the browse, including an empty one: the answer {} ends it
            // normally.
            return {};
        }
    }
}

}  // namespace morlac::ui
