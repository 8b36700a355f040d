// THashMap: an insertion-ordered dictionary from language values to language
// values, made and used only through the HM* built-ins and ATOHM. Its main
// use is indexing the rows of a table-like array by a key built from chosen
// columns.
//
// The map is an ordinary object of class "THASHMAP" whose native-state slot
// holds the entries; only that state (not the class name) makes a value a
// THashMap. A map shared with another VM is read and changed under the
// object's lock, one built-in call at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "support/name_map.h"
#include "support/position_index.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Kind;
using runtime::Value;

namespace {


struct HmEntry {
    Value key;          // the value under which the entry was first stored
    std::string canonical;  // the key's canonical text
    Value val;
};

// A canonical key (see canonicalKey) as its kind tag and the rest, so that a
// string key is looked up as it lies, without a copy behind its tag.
struct KeyView {
    char tag;
    std::string_view rest;

    explicit KeyView(std::string_view canonical) : tag(canonical[0]), rest(canonical.substr(1)) {}
    KeyView(char tag, std::string_view rest) : tag(tag), rest(rest) {}
    bool operator==(const KeyView& other) const { return tag == other.tag && rest == other.rest; }
    // The rest hashed with the tag as the seed.
    size_t hash() const { return support::hashBytes(rest, uint8_t(tag)); }
};

struct HashMapState final : runtime::NativeState {
    std::vector<HmEntry> entries;  // insertion order
    support::PositionIndex index;  // the entries' positions by their canonical keys

    long position(KeyView canonical) const {
        if (index.empty()) return -1;
        return index.find(canonical.hash(), [&](size_t at) { return KeyView(entries[at].canonical) == canonical; });
    }

    void store(Value key, KeyView canonical, Value val) {
        if (const long at = position(canonical); at >= 0) {
            // The first key value and its place in the order stay.
            entries[size_t(at)].val = std::move(val);
            return;
        }
        std::string made(1, canonical.tag);
        made += canonical.rest;
        entries.push_back({std::move(key), std::move(made), std::move(val)});
        if (!index.fits(entries.size())) {
            index.reset(entries.size());
            for (size_t i = 0; i + 1 < entries.size(); ++i) index.add(KeyView(entries[i].canonical).hash(), i);
        }
        index.add(canonical.hash(), entries.size() - 1);
    }

    const Value* find(KeyView canonical) const {
        const long at = position(canonical);
        return at < 0 ? nullptr : &entries[size_t(at)].val;
    }

    void visitValues(runtime::ValueVisitor& visit) const override {
        for (const HmEntry& entry : entries) {
            visit(entry.key);
            visit(entry.val);
        }
    }
};

HashMapState* hashMapOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    runtime::NativeState* state = v.asObject().native.get();
    // A type of this file's own: its identity is one comparison.
    return state && typeid(*state) == typeid(HashMapState) ? static_cast<HashMapState*>(state) : nullptr;
}

// ---------------------------------------------------------------------------
// Canonical keys
// ---------------------------------------------------------------------------

// Two keys are the same key exactly when their canonical texts are equal.
// The text is a kind tag followed by the kind's identity:
//   Nil            'N'
//   logical        'B' and 0 or 1
//   string         'S' and its bytes (a row key is a string key)
//   number         '#' and the double's bits (all NaNs alike), so 1 and 1.0
//                  are one key and the text "1" another
//   date           'D' and its instant: the same instant in any zone, but
//                  two clock times of one day are two keys
//   array          'A', its length and each element's canonical text: equal
//                  contents are one key, an array met again inside itself
//                  stands as a fixed marker
//   object, block  'O' and the record's address: keyed by identity. The
//   or error       entry holds the key value, so the address cannot be
//                  reused by another record while the entry exists.
// The texts are never shown to programs.
constexpr size_t kMaxKeyNesting = 64;

void appendBits(std::string& out, uint64_t bits) {
    char bytes[sizeof bits];
    std::memcpy(bytes, &bits, sizeof bits);
    out.append(bytes, sizeof bytes);
}

void appendCanonical(std::string& out, const Value& value, std::vector<const runtime::ArrayData*>& path) {
    const Value& v = value.deref();
    switch (v.kind()) {
        case Kind::Absent:
        case Kind::Nil: out += 'N'; return;
        case Kind::Logical: out += v.asLogical() ? "B1" : "B0"; return;
        case Kind::String: out += 'S'; out += v.stringView(); return;
        case Kind::Number: {
            double x = v.asNumber();
            uint64_t bits = 0;
            if (x != x) x = __builtin_nan("");
            std::memcpy(&bits, &x, sizeof bits);
            out += '#';
            appendBits(out, bits);
            return;
        }
        case Kind::Date:
            out += 'D';
            appendBits(out, uint64_t(v.asDate().micros));
            return;
        case Kind::Array: {
            const runtime::ArrayData& array = v.asArray();
            if (path.size() >= kMaxKeyNesting || std::find(path.begin(), path.end(), &array) != path.end()) {
                out += 'R';
                return;
            }
            path.push_back(&array);
            out += 'A';
            runtime::ElementsView elements(array);
            appendBits(out, elements.size());
            for (const Value& element : elements) appendCanonical(out, element, path);
            path.pop_back();
            return;
        }
        default:
            out += 'O';
            appendBits(out, reinterpret_cast<uintptr_t>(v.heap()));
            return;
    }
}

// The canonical key of a value: a string key as it lies (the view of its
// bytes), any other written into scratch.
KeyView canonicalKey(const Value& key, std::string& scratch) {
    if (key.isString()) return KeyView('S', key.stringView());
    std::vector<const runtime::ArrayData*> path;
    appendCanonical(scratch, key, path);
    return KeyView(scratch);
}

// ---------------------------------------------------------------------------
// Row keys
// ---------------------------------------------------------------------------

struct HmKeyColumn {
    int64_t col;   // position in the row, from 1
    int64_t trim;  // 1 left, 2 right, 3 both sides, anything else none
};

// Column and trim pairs from args[from] on. A pair whose column is not a
// number is skipped; a missing or non-number trim is 0. With no usable pair
// the key is column 1, untrimmed.
std::vector<HmKeyColumn> parseKeyColumns(Args args, size_t from) {
    std::vector<HmKeyColumn> keyColumns;
    for (size_t i = from; i < args.size(); i += 2) {
        const Value& column = args[i];
        if (!column.isNumber()) continue;
        const Value& trim = getArg(args, i + 1);
        keyColumns.push_back({runtime::saturateInt64(column.asNumber()),
                         trim.isNumber() ? runtime::saturateInt64(trim.asNumber()) : 0});
    }
    if (keyColumns.empty()) keyColumns.push_back({1, 0});
    return keyColumns;
}

// The concatenated texts of the chosen columns, with no separator: a string
// column trimmed of blanks (code 32 only) as its mode says, any other column
// its text form. A column outside the row contributes nothing.
void appendRowKey(std::string& out, const std::vector<Value>& row, const std::vector<HmKeyColumn>& keyColumns) {
    for (const HmKeyColumn& keyColumn : keyColumns) {
        if (keyColumn.col < 1 || keyColumn.col > int64_t(row.size())) continue;
        const Value& cell = row[size_t(keyColumn.col - 1)].deref();
        if (!cell.isString()) {
            cell.appendText(out);
            continue;
        }
        std::string_view text = cell.stringView();
        if (keyColumn.trim == 1 || keyColumn.trim == 3) {
            size_t first = text.find_first_not_of(' ');
            text.remove_prefix(first == std::string_view::npos ? text.size() : first);
        }
        if (keyColumn.trim == 2 || keyColumn.trim == 3) {
            size_t last = text.find_last_not_of(' ');
            text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
        }
        out += text;
    }
}

// The canonical key of a row: the string key of its row key text.
std::string rowCanonicalKey(const std::vector<Value>& row, const std::vector<HmKeyColumn>& keyColumns) {
    std::string out(1, 'S');
    appendRowKey(out, row, keyColumns);
    return out;
}

// ---------------------------------------------------------------------------
// Built-ins
// ---------------------------------------------------------------------------

Value newHashMap() {
    Value map = runtime::newObject("THASHMAP");
    map.asObject().native = std::make_unique<HashMapState>();
    return map;
}

Answer hmNew(VM&, Args) { return newHashMap(); }

// Stores key and value in the map held by object, as one step.
void storeInMap(const Value& object, HashMapState& map, Value key, KeyView canonical, Value val) {
    const runtime::ObjectData& holder = object.asObject();
    runtime::shareInto(holder, key);
    runtime::shareInto(holder, val);
    runtime::SharedLock lock(holder);
    map.store(std::move(key), canonical, std::move(val));
}

Answer hmSet(VM&, Args args) {
    const Value& object = getArg(args, 0);
    HashMapState* map = hashMapOf(object);
    if (!map) return Value::logical(false);
    const Value& key = getArg(args, 1);
    std::string scratch;
    storeInMap(object, *map, key, canonicalKey(key, scratch), getArg(args, 2));
    return Value::logical(true);
}

// The caller's out array gets exactly the given elements, in place.
void fillOut(const Value& out, std::vector<Value> elements) {
    if (!out.isArray()) return;
    runtime::ArrayData& target = out.asArray();
    for (const Value& v : elements) runtime::shareInto(target, v);
    runtime::SharedLock lock(target);
    target.elements.swap(elements);
}

// The same for one element. An answer array that holds one element already
// (the one a loop of look-ups passes again and again) takes the new one in
// its place: nothing is allocated. What it held goes once the lock is given
// back.
void fillOutOne(const Value& out, Value element) {
    if (!out.isArray()) return;
    runtime::ArrayData& target = out.asArray();
    runtime::shareInto(target, element);
    std::vector<Value> dropped;
    runtime::SharedLock lock(target);
    std::vector<Value>& elements = target.elements;
    if (elements.size() == 1) {
        std::swap(elements[0], element);
        return;
    }
    dropped.swap(elements);
    elements.push_back(std::move(element));
}

Answer hmGet(VM&, Args args) {
    const Value& object = getArg(args, 0);
    HashMapState* map = hashMapOf(object);
    if (!map) return Value::logical(false);
    std::string scratch;
    const KeyView canonical = canonicalKey(getArg(args, 1), scratch);
    Value found;
    {
        runtime::SharedLock lock(object.asObject());
        const Value* stored = map->find(canonical);
        if (!stored) return Value::logical(false);
        found = *stored;
    }
    fillOutOne(getArg(args, 2), std::move(found));
    return Value::logical(true);
}

Answer hmKey(VM&, Args args) {
    const Value& row = getArg(args, 0);
    if (!row.isArray()) return runtime::newString("");
    std::string key;
    appendRowKey(key, runtime::ElementsView(row.asArray()).list(), parseKeyColumns(args, 1));
    return runtime::newString(key);
}

Answer hmClean(VM&, Args args) {
    const Value& object = getArg(args, 0);
    HashMapState* map = hashMapOf(object);
    if (!map) return Value::logical(false);
    std::vector<HmEntry> dropped;  // freed after the lock is given back
    runtime::SharedLock lock(object.asObject());
    dropped.swap(map->entries);
    map->index.clear();
    return Value::logical(true);
}

// Values only, in insertion order; the stored values are shared, not copied.
Answer hmList(VM&, Args args) {
    const Value& object = getArg(args, 0);
    HashMapState* map = hashMapOf(object);
    if (!map) return Value::logical(false);
    const Value& out = getArg(args, 1);
    if (out.isArray()) {
        std::vector<Value> values;
        {
            runtime::SharedLock lock(object.asObject());
            values.reserve(map->entries.size());
            for (const HmEntry& entry : map->entries) values.push_back(entry.val);
        }
        fillOut(out, std::move(values));
    }
    return Value::logical(true);
}

// Stores the row itself under its row key.
Answer hmAdd(VM&, Args args) {
    const Value& object = getArg(args, 0);
    HashMapState* map = hashMapOf(object);
    const Value& row = getArg(args, 1);
    if (!map || !row.isArray()) return Value::logical(false);
    std::string canonical = rowCanonicalKey(runtime::ElementsView(row.asArray()).list(), parseKeyColumns(args, 2));
    Value key = runtime::newString(std::string_view(canonical).substr(1));
    storeInMap(object, *map, std::move(key), KeyView(canonical), row);
    return Value::logical(true);
}

// A new map of every row (element that is an array) under its row key, in
// the array's order; other elements are skipped.
Answer aToHm(VM&, Args args) {
    Value result = newHashMap();
    const Value& rows = getArg(args, 0);
    if (!rows.isArray()) return result;
    HashMapState& map = static_cast<HashMapState&>(*result.asObject().native);
    std::vector<HmKeyColumn> keyColumns = parseKeyColumns(args, 1);
    runtime::ElementsView elements(rows.asArray());
    map.entries.reserve(elements.size());
    map.index.reset(elements.size());
    std::string canonical;
    for (const Value& element : elements) {
        const Value& row = element.deref();
        if (!row.isArray()) continue;
        canonical.assign(1, 'S');
        appendRowKey(canonical, runtime::ElementsView(row.asArray()).list(), keyColumns);
        map.store(runtime::newString(std::string_view(canonical).substr(1)), KeyView(canonical), row);
    }
    return result;
}

}  // namespace

constexpr NativeEntry kHashMapEntries[] = {
    {"HMNEW", hmNew},
    {"HMSET", hmSet},
    {"HMSETN", hmSet},
    {"HMGET", hmGet},
    {"HMGETN", hmGet},
    {"HMKEY", hmKey},
    {"HMCLEAN", hmClean},
    {"HMLIST", hmList},
    {"HMADD", hmAdd},
    {"ATOHM", aToHm},
};

constinit const NativeFamily kHashMapFamily{"lib/hash_maps.cpp", kHashMapEntries};

}  // namespace morlac::lib
