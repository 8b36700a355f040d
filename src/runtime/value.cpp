// Value records: reference release, the four operations of every value,
// arrays, objects and the constructors.
#include "runtime/value.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/number_text.h"
#include "runtime/operators.h"
#include "runtime/strings.h"

#include "support/memory.h"
#include "support/name_map.h"
#include "support/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morlac::runtime {

// ---------------------------------------------------------------------------
// Release
// ---------------------------------------------------------------------------

namespace {

// Records whose count reached zero while another record was being freed.
// Freeing them from a flat list keeps destruction of nested arrays (a chain
// of a million one-element arrays, say) off the native stack.
thread_local bool tDestroying = false;
thread_local std::vector<HeapObject*> tPending;

// OPTIMIZATION: the blocks of short texts (room for up to 16 bytes: codes,
// keys, dates, the digits of a number), which each thread keeps when it
// frees them and hands out again for the next short text it makes, so that
// a loop making and dropping such texts takes no trip through the
// allocator for each. Every block of that room is one size class of the
// allocator's, whoever made it. The sanitizer builds leave every block to
// the allocator, which watches them there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kKeepShortBlocks = false;
#else
constexpr bool kKeepShortBlocks = true;
#endif
constexpr size_t kShortRoom = 16;
constexpr size_t kMaxKeptBlocks = 256;

// The kept blocks, a list through their first words. Constant-initialized
// and trivially destroyed, so that taking and keeping reach it without the
// first-use check of a thread_local with a destructor: the blocks go back
// to the allocator through ShortBlocksOwner, made at the first keep.
struct ShortBlocks {
    void* first = nullptr;
    size_t count = 0;
    bool owned = false;   // the thread's ShortBlocksOwner exists
    bool closed = false;  // the thread ends: nothing more is kept
};
thread_local constinit ShortBlocks tShortBlocks;

// Gives the thread's kept blocks back to the allocator as the thread ends.
// A string freed after that (a static's, at exit) goes to the allocator.
struct ShortBlocksOwner {
    ShortBlocksOwner() { tShortBlocks.owned = true; }
    ShortBlocksOwner(const ShortBlocksOwner&) = delete;
    ShortBlocksOwner& operator=(const ShortBlocksOwner&) = delete;
    ~ShortBlocksOwner() {
        ShortBlocks& blocks = tShortBlocks;
        while (void* block = blocks.first) {
            blocks.first = *static_cast<void**>(block);
            std::free(block);
        }
        blocks.count = 0;
        blocks.closed = true;
    }
};
[[gnu::noinline]] void makeShortBlocksOwner() { thread_local ShortBlocksOwner owner; }

// A kept block, or nullptr when none waits.
inline void* takeShortBlock() {
    ShortBlocks& blocks = tShortBlocks;
    void* block = blocks.first;
    if (block) {
        blocks.first = *static_cast<void**>(block);
        --blocks.count;
    }
    return block;
}
// Keeps a freed block; false when enough wait already.
inline bool keepShortBlock(void* block) {
    ShortBlocks& blocks = tShortBlocks;
    if (blocks.count == kMaxKeptBlocks || blocks.closed) return false;
    if (__builtin_expect(!blocks.owned, 0)) makeShortBlocksOwner();
    *static_cast<void**>(block) = blocks.first;
    blocks.first = block;
    ++blocks.count;
    return true;
}

// A string's record and bytes go back.
void freeString(StringData* s) noexcept {
    const bool shortRoom = kKeepShortBlocks && s->capacity() == kShortRoom;
    s->~StringData();
    if (!shortRoom || !keepShortBlock(s)) std::free(static_cast<void*>(s));
}

}  // namespace

namespace detail {

static void destroyOne(HeapObject* object) noexcept {
    switch (object->kind) {
        case Kind::String: freeString(static_cast<StringData*>(object)); break;
        case Kind::Array: delete static_cast<ArrayData*>(object); break;
        case Kind::Object: delete static_cast<ObjectData*>(object); break;
        case Kind::Block: delete static_cast<BlockData*>(object); break;
        case Kind::Error: delete static_cast<ErrorData*>(object); break;
        case Kind::Cell: delete static_cast<CellData*>(object); break;
        default: break;  // inline kinds never reach here
    }
}

void releaseSlow(HeapObject* object) noexcept {
    // A count of 1 is ours alone: nobody else can raise it, so skip the RMW.
    if (!object->isShared() || object->refs.load(std::memory_order_acquire) == 1 ||
        object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroyHeap(object);
}

bool destroyingNow() noexcept { return tDestroying; }

// destroyHeap of a record that may hold others: out of line, so that a
// string's way through destroyHeap saves no registers.
[[gnu::noinline]] static void destroyRecords(HeapObject* object) noexcept {
    if (tDestroying) {
        tPending.push_back(object);
        return;
    }
    tDestroying = true;
    destroyOne(object);
    while (!tPending.empty()) {
        HeapObject* next = tPending.back();
        tPending.pop_back();
        destroyOne(next);
    }
    tDestroying = false;
}

void destroyHeap(HeapObject* object) noexcept {
    // A string holds no records: it goes at once, in or out of a pass.
    if (object->kind == Kind::String) {
        freeString(static_cast<StringData*>(object));
        return;
    }
    destroyRecords(object);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

Ref<StringData> StringData::allocate(size_t size, size_t capacity) {
    capacity = std::max(capacity, size);
    if (kKeepShortBlocks && capacity <= kShortRoom) {
        if (void* kept = takeShortBlock()) return Ref<StringData>::adopt(new (kept) StringData(size, kShortRoom));
        capacity = kShortRoom;
    }
    return allocateFromHeap(size, capacity);
}

// allocate's way through the allocator: out of line, so that taking a kept
// block saves no registers.
Ref<StringData> StringData::allocateFromHeap(size_t size, size_t capacity) {
    void* memory = support::allocateOrFail(sizeof(StringData) + capacity);
#if defined(__GLIBC__)
    // The allocator's rounding is free room for in-place appends.
    capacity = malloc_usable_size(memory) - sizeof(StringData);
#endif
    return Ref<StringData>::adopt(new (memory) StringData(size, capacity));
}

Ref<StringData> StringData::make(std::string_view bytes) {
    const size_t n = bytes.size();
    Ref<StringData> s = allocate(n, n);
    char* to = s->mutableData();
    const char* from = bytes.data();
    // A short text's bytes go as two words or halves that together cover
    // them (overlapping when fewer), where a call to memcpy would cost more.
    if (n >= 8 && n <= 16) {
        uint64_t first, last;
        std::memcpy(&first, from, 8);
        std::memcpy(&last, from + n - 8, 8);
        std::memcpy(to, &first, 8);
        std::memcpy(to + n - 8, &last, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t first, last;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + n - 4, 4);
        std::memcpy(to, &first, 4);
        std::memcpy(to + n - 4, &last, 4);
    } else if (n != 0) {
        std::memcpy(to, from, n);
    }
    return s;
}

std::string stringLimitMessage() {
    return "string size limit exceeded (" + std::to_string(kMaxStringBytes) + " bytes)";
}

Value concatInto(Value&& left, std::string_view right) {
    StringData& s = left.asString();
    const size_t oldSize = s.size_;
    if (!joinFits(oldSize, right.size())) return newError(stringLimitMessage());
    const size_t needed = oldSize + right.size();
    if (s.refs.load(std::memory_order_acquire) == 1) {
        if (needed <= s.capacity_) {
            // right may lie inside s itself; it ends at or before oldSize,
            // so the regions do not overlap.
            if (!right.empty()) std::memcpy(s.mutableData() + oldSize, right.data(), right.size());
            s.size_ = needed;
            return std::move(left);
        }
        // A uniquely held string that keeps growing is being built: double
        // its room so a chain of appends copies each byte O(1) times.
        Ref<StringData> grown = StringData::allocate(needed, std::max(needed, s.capacity_ * 2));
        std::memcpy(grown->mutableData(), s.data(), oldSize);
        if (!right.empty()) std::memcpy(grown->mutableData() + oldSize, right.data(), right.size());
        return Value(std::move(grown));  // left (and any bytes right viewed) dies after the copy
    }
    // A join of a shared string starts a new one that the next operator of
    // the same expression ("a" + b + c) is likely to extend: leave it a little room.
    Ref<StringData> joined = StringData::allocate(needed, needed + 32);
    std::memcpy(joined->mutableData(), s.data(), oldSize);
    if (!right.empty()) std::memcpy(joined->mutableData() + oldSize, right.data(), right.size());
    return Value(std::move(joined));
}

// ---------------------------------------------------------------------------
// The four operations
// ---------------------------------------------------------------------------

namespace {

// Arrays nested deeper than this print as "{...}" and compare by identity:
// keeps the recursion bounded whatever a program builds.
constexpr size_t kMaxNesting = 1000;

struct ArrayPair {
    const ArrayData* a;
    const ArrayData* b;
};

bool arraysEqual(const ArrayData& a, const ArrayData& b, std::vector<ArrayPair>& path);

// Element comparison inside arrays: two absent elements are equal, an absent
// and a present one (even Nil) are not.
bool elementsEqual(const Value& x, const Value& y, std::vector<ArrayPair>& path) {
    const Value& a = x.deref();
    const Value& b = y.deref();
    if (a.isAbsent() || b.isAbsent()) return a.isAbsent() && b.isAbsent();
    if (a.isArray() && b.isArray()) return arraysEqual(a.asArray(), b.asArray(), path);
    return a.equals(b);
}

bool arraysEqual(const ArrayData& a, const ArrayData& b, std::vector<ArrayPair>& path) {
    ElementsView left(a), right(b);
    if (left.size() != right.size()) return false;
    // A pair already under comparison on this path is assumed equal: two
    // self-containing arrays of the same shape compare equal instead of
    // recursing forever.
    for (const ArrayPair& p : path)
        if (p.a == &a && p.b == &b) return true;
    if (path.size() >= kMaxNesting) return &a == &b;
    path.push_back({&a, &b});
    bool equal = true;
    for (size_t i = 0; i < left.size() && equal; ++i) equal = elementsEqual(left[i], right[i], path);
    path.pop_back();
    return equal;
}

void appendArrayText(std::string& out, const ArrayData& array, std::vector<const ArrayData*>& path);

void appendTextOf(std::string& out, const Value& value, std::vector<const ArrayData*>& path) {
    const Value& v = value.deref();
    if (v.isArray()) {
        appendArrayText(out, v.asArray(), path);
        return;
    }
    v.appendText(out);
}

void appendArrayText(std::string& out, const ArrayData& array, std::vector<const ArrayData*>& path) {
    // An array met again inside itself, or nested too deep, prints as "{...}".
    if (path.size() >= kMaxNesting || std::find(path.begin(), path.end(), &array) != path.end()) {
        out += "{...}";
        return;
    }
    path.push_back(&array);
    out += '{';
    bool first = true;
    for (const Value& element : ElementsView(array)) {
        if (!first) out += ", ";
        first = false;
        appendTextOf(out, element, path);
    }
    out += '}';
    path.pop_back();
}

}  // namespace

bool Value::equalsSlow(const Value& other) const {
    const Value& a = deref();
    const Value& b = other.deref();
    switch (a.kind_) {
        case Kind::Absent:
        case Kind::Nil: return b.isNil();
        case Kind::Number: return b.isNumber() && a.asNumber() == b.asNumber();
        case Kind::Logical: return b.isLogical() && a.asLogical() == b.asLogical();
        case Kind::Date: return b.isDate() && a.asDate().micros == b.asDate().micros;
        case Kind::String: return b.isString() && a.stringView() == b.stringView();
        case Kind::Array: {
            if (!b.isArray()) return false;
            std::vector<ArrayPair> path;
            return arraysEqual(a.asArray(), b.asArray(), path);
        }
        case Kind::Object:
        case Kind::Block:
        case Kind::Error: return a.kind_ == b.kind_ && a.payload_.heap == b.payload_.heap;
        case Kind::Cell: break;  // deref() never leaves a cell (cells hold no cells)
    }
    return false;
}

bool Value::truthySlow() const {
    switch (kind_) {
        case Kind::Absent:
        case Kind::Nil: return false;
        case Kind::Number: return asNumber() != 0;  // NaN != 0: true
        case Kind::Logical: return asLogical();
        case Kind::Date: return !asDate().isEmpty();
        case Kind::String: return asString().size() != 0;
        case Kind::Array: return asArray().size() != 0;
        case Kind::Object:
        case Kind::Block:
        case Kind::Error: return true;
        case Kind::Cell: return asCell().value.isTruthy();
    }
    return false;
}

std::string_view Value::type() const {
    switch (kind_) {
        case Kind::Absent:
        case Kind::Nil: return "U";
        case Kind::Number: return "N";
        case Kind::Logical: return "L";
        case Kind::Date: return "D";
        case Kind::String: return "C";
        case Kind::Array: return "A";
        case Kind::Block: return "B";
        case Kind::Object: return isJsonObject(asObject()) ? "J" : "O";
        case Kind::Error: return "O";
        case Kind::Cell: return asCell().value.type();
    }
    return "U";
}

void Value::appendText(std::string& out) const {
    switch (kind_) {
        case Kind::Absent:
        case Kind::Nil: out += "Nil"; return;
        case Kind::Number: appendNumberText(out, asNumber()); return;
        case Kind::Logical: out += asLogical() ? ".T." : ".F."; return;
        case Kind::Date: out += dateText(asDate()); return;
        case Kind::String: out += stringView(); return;
        case Kind::Array: {
            std::vector<const ArrayData*> path;
            appendArrayText(out, asArray(), path);
            return;
        }
        case Kind::Block: out += "{|| ... }"; return;
        case Kind::Object:
            if (asObject().native && asObject().native->appendText(out)) return;
            out += "Object:";
            out += asObject().className();
            return;
        case Kind::Error: out += asError().description; return;
        case Kind::Cell: asCell().value.appendText(out); return;
    }
}

std::string Value::string() const {
    if (kind_ == Kind::String) return std::string(stringView());
    std::string out;
    appendText(out);
    return out;
}

bool Value::sameIdentity(const Value& other) const {
    if (kind_ != other.kind_) return false;
    if (kind_ <= Kind::Nil) return true;  // a moved-from Nil keeps stale payload bits
    if (isHeapKind(kind_)) return payload_.heap == other.payload_.heap;
    return payload_.bits == other.payload_.bits && aux_ == other.aux_ && flags_ == other.flags_;
}

// ---------------------------------------------------------------------------
// Arrays and objects
// ---------------------------------------------------------------------------

namespace {

// Element buffers from this size on are grown by hand and asked to live in
// huge pages: a fresh buffer of many megabytes otherwise costs a page fault
// for every 4 KB the move and the appends touch.
constexpr size_t kHugeBufferBytes = size_t(4) << 20;

}  // namespace

Value ArrayData::add(Value v) {
    shareInto(*this, v);
    {
        SharedLock lock(*this);
        if (elements.size() < kMaxElements) {
            if (elements.size() == elements.capacity() && elements.size() * sizeof(Value) >= kHugeBufferBytes) {
                std::vector<Value> grown;
                grown.reserve(std::min(elements.size() * 2, kMaxElements));
                support::adviseHugePages(grown.data(), grown.capacity() * sizeof(Value));
                grown.assign(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
                elements.swap(grown);
            }
            elements.push_back(v);
            return v;
        }
    }
    return newError("array size limit exceeded (" + std::to_string(kMaxElements) + " elements)");
}

size_t ArrayData::size() const {
    SharedLock lock(*this);
    return elements.size();
}

bool ArrayData::getShared(size_t i, Value& out) const {
    SharedLock lock(*this);
    if (i >= elements.size()) return false;
    out = elements[i];
    return true;
}

bool ArrayData::set(size_t i, Value v) {
    shareInto(*this, v);
    SharedLock lock(*this);
    if (i >= elements.size()) return false;
    // The old value leaves with v, after the lock is given back.
    std::swap(elements[i], v);
    return true;
}

Value arrayAdd(ArrayData* array, Value v) {
    if (!array) return newError("cannot add to nil array");
    return array->add(std::move(v));
}

ElementsView::ElementsView(const ArrayData& array) : list_(&array.elements) {
    if (!array.isShared()) return;
    SharedLock lock(array);
    copy_ = array.elements;
    list_ = &copy_;
}

Value CellData::get() const {
    SharedLock lock(*this);
    return value;
}

void CellData::set(Value v) {
    shareInto(*this, v);
    SharedLock lock(*this);
    std::swap(value, v);
}

namespace detail {
alignas(alignof(std::max_align_t)) const char noLayoutMark = 0;
}

long ClassDef::findProperty(std::string_view upperName) const {
    if (!propertyIndex_.empty())
        return propertyIndex_.find(support::hashBytes(upperName), [&](size_t at) {
            return support::sameBytes(instanceProperties[at].first, upperName);
        });
    for (size_t i = 0; i < instanceProperties.size(); ++i)
        if (support::sameBytes(instanceProperties[i].first, upperName)) return long(i);
    return -1;
}

void ClassDef::indexProperties() {
    propertyIndex_.clear();
    if (instanceProperties.size() <= 8) return;
    propertyIndex_.reset(instanceProperties.size());
    for (size_t i = 0; i < instanceProperties.size(); ++i)
        propertyIndex_.add(support::hashBytes(instanceProperties[i].first), i);
}

namespace {

// The texts objects keep their class's name by: a class's own name, the
// two JSON names, or one kept here for the process (class names are few).
class ClassNames {
public:
    const std::string* find(std::string_view name) {
        // The names of the last few objects made on this thread first.
        struct Recent {
            const std::string* names[4] = {};
            unsigned next = 0;
        };
        thread_local Recent recent;
        for (const std::string* kept : recent.names)
            if (kept && support::sameBytes(*kept, name)) return kept;
        const std::string* kept;
        {
            std::lock_guard lock(mutex_);
            kept = &*names_.emplace(name).first;
        }
        recent.names[recent.next++ % 4] = kept;
        return kept;
    }

private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> names_;
};

const std::string* keptClassName(std::string_view name, const ClassDef* classDef) {
    if (classDef && classDef->name == name) return &classDef->name;
    if (name == kJsonLiteralClass) {
        static const std::string* const literal = new std::string(kJsonLiteralClass);
        return literal;
    }
    if (name == kJsonObjectClass) {
        static const std::string* const object = new std::string(kJsonObjectClass);
        return object;
    }
    // Never freed: objects of any thread refer to them until the end.
    static ClassNames* const names = new ClassNames;
    return names->find(name);
}

}  // namespace

Ref<ObjectData> ObjectData::make(std::string_view className, std::shared_ptr<const ClassDef> classDef) {
    const std::string* name = keptClassName(className, classDef.get());
    const uint32_t room = classDef ? uint32_t(std::min(classDef->instanceProperties.size(), kMaxProperties)) : 0;
    void* memory = ::operator new(sizeof(ObjectData) + room * sizeof(Value));
    return Ref<ObjectData>::adopt(::new (memory) ObjectData(name, std::move(classDef), room));
}

ObjectData::~ObjectData() { std::destroy_n(values(), held()); }

size_t ObjectData::size() const { return held() + props_.size(); }

const std::string& ObjectData::nameAt(size_t i) const {
    const size_t fixed = held();
    return i < fixed ? layout->instanceProperties[i].first : props_[i - fixed].name;
}

Value* ObjectData::valueAt(size_t i) const {
    const size_t fixed = held();
    return i < fixed ? values() + i : const_cast<Value*>(&props_[i - fixed].value);
}

long ObjectData::find(std::string_view name) const {
    const size_t fixed = held();
    if (fixed) {
        const long at = layout->findProperty(name);
        if (at >= 0 || props_.empty()) return at;
    }
    if (index_) {
        const long at =
            index_->find(support::hashBytes(name), [&](size_t at) { return support::sameBytes(props_[at].name, name); });
        return at < 0 ? at : long(fixed) + at;
    }
    for (size_t i = 0; i < props_.size(); ++i)
        if (support::sameBytes(props_[i].name, name)) return long(fixed + i);
    return -1;
}

void ObjectData::rebuildIndex() {
    if (props_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    if (!index_) index_ = std::make_unique<support::PositionIndex>();
    index_->reset(props_.size());
    for (size_t i = 0; i < props_.size(); ++i) index_->add(support::hashBytes(props_[i].name), i);
}

const Value* ObjectData::getProp(std::string_view name) const {
    long i = find(name);
    return i < 0 ? nullptr : valueAt(size_t(i));
}

Value* ObjectData::findProp(std::string_view name) {
    long i = find(name);
    return i < 0 ? nullptr : valueAt(size_t(i));
}

bool ObjectData::readProp(std::string_view name, Value& out) const {
    // OPTIMIZATION: a short name in the index of an object only this VM
    // reaches (a table keyed by codes or days, read with a key made each
    // time) is looked up with no call, so nothing is saved around it.
    if (!isShared() && index_ && !hasLayout() && name.size() <= kShortName) {
        const long i = index_->find(support::hashBytesInline(name),
                                    [&](size_t at) { return support::sameBytes(props_[at].name, name); });
        if (i < 0) return false;
        out = props_[size_t(i)].value;
        return true;
    }
    return readPropLocked(name, out);
}

bool ObjectData::readPropLocked(std::string_view name, Value& out) const {
    SharedLock lock(*this);
    long i = find(name);
    if (i < 0) return false;
    out = *valueAt(size_t(i));
    return true;
}

bool ObjectData::hasProp(std::string_view name) const {
    SharedLock lock(*this);
    return find(name) >= 0;
}

size_t ObjectData::propCount() const {
    SharedLock lock(*this);
    return size();
}

std::vector<ObjectData::Property> ObjectData::propsSnapshot() const {
    SharedLock lock(*this);
    if (!hasLayout()) return props_;
    std::vector<Property> snapshot;
    snapshot.reserve(size());
    for (size_t i = 0; i < size(); ++i) snapshot.push_back({nameAt(i), *valueAt(i)});
    return snapshot;
}

void ObjectData::becomeDictionary() {
    std::vector<Property> props;
    props.reserve(size());
    for (size_t i = 0; i < room_; ++i) props.push_back({layout->instanceProperties[i].first, std::move(values()[i])});
    std::destroy_n(values(), room_);
    layout = noLayout();
    std::move(props_.begin(), props_.end(), std::back_inserter(props));
    props_ = std::move(props);
    rebuildIndex();
}

void ObjectData::takeAll(std::vector<Value>& values) {
    if (hasLayout()) {
        for (size_t i = 0; i < room_; ++i) values.push_back(std::move(this->values()[i]));
        std::destroy_n(this->values(), room_);
        layout = noLayout();
    }
    for (Property& property : props_) values.push_back(std::move(property.value));
    props_.clear();
    index_.reset();
}

// Stores v under name; v leaves with the value it replaced (or Nil). False
// when the name is new and there is no room: v is left as it came.
bool ObjectData::setLocked(std::string_view name, Value& v) {
    if (Value* slot = findProp(name)) {
        std::swap(*slot, v);
        return true;
    }
    if (size() >= kMaxProperties) return false;
    props_.push_back({std::string(name), std::move(v)});
    v = Value();
    if (props_.size() == kIndexThreshold + 1 || (index_ && !index_->fits(props_.size())))
        rebuildIndex();
    else if (index_)
        index_->add(support::hashBytes(props_.back().name), props_.size() - 1);
    return true;
}

bool ObjectData::setProp(std::string_view name, Value v) {
    shareInto(*this, v);
    SharedLock lock(*this);
    return setLocked(name, v);
}

bool ObjectData::delProp(std::string_view name) {
    Property removed;
    SharedLock lock(*this);
    long i = find(name);
    if (i < 0) return false;
    if (hasLayout()) becomeDictionary();
    removed = std::move(props_[size_t(i)]);
    props_.erase(props_.begin() + i);
    rebuildIndex();
    return true;
}

void ObjectData::clearProps() {
    std::vector<Value> removed;
    SharedLock lock(*this);
    takeAll(removed);
}

void ObjectData::startClassProps(const ClassDef& cls) {
    const size_t count = cls.instanceProperties.size();
    if (hasLayout() || !props_.empty()) return;
    if (count == room_) {
        // The values go in the object's own block; the names and their
        // index are the class's.
        for (size_t i = 0; i < count; ++i) {
            const Value& initial = cls.instanceProperties[i].second;
            ::new (static_cast<void*>(values() + i)) Value(initial.isArray() ? newArray() : initial);
        }
        layout = &cls;
        return;
    }
    // No room for them (an object not made for this class, or a class of
    // more properties than an object holds): in the dictionary's form.
    const size_t kept = std::min(count, kMaxProperties);
    props_.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        const auto& [name, initial] = cls.instanceProperties[i];
        props_.push_back({name, initial.isArray() ? newArray() : initial});
    }
    rebuildIndex();
}

// ---------------------------------------------------------------------------
// Constructors and conversions
// ---------------------------------------------------------------------------

Value newString(std::string_view bytes) {
    if (bytes.empty()) {
        // Made once and never freed: the extra count it is born with is never dropped.
        // Every VM of the process uses it: it counts as shared from the start.
        static StringData* const empty = [] {
            StringData* made = StringData::allocate(0, 0).leak();
            made->shared.store(1, std::memory_order_relaxed);
            return made;
        }();
        return Value(Ref<StringData>::retain(empty));
    }
    return Value(StringData::make(bytes));
}

Value newArray(std::vector<Value> elements) {
    return Value(Ref<ArrayData>::adopt(new ArrayData(std::move(elements))));
}

Value newObject(std::string_view className, std::shared_ptr<const ClassDef> classDef) {
    return Value(ObjectData::make(className, std::move(classDef)));
}

Value newError(std::string description) {
    return Value(Ref<ErrorData>::adopt(new ErrorData(std::move(description))));
}

Value newCodeBlock(std::string funcName, uint32_t paramCount, std::vector<Ref<CellData>> upvalues) {
    auto* block = new BlockData(std::move(funcName), paramCount);
    block->upvalues = std::move(upvalues);
    return Value(Ref<BlockData>::adopt(block));
}

Value newCell(Value initial) {
    return Value(Ref<CellData>::adopt(new CellData(std::move(initial))));
}

Value defaultValueForType(std::string_view type) {
    std::string upper = support::upperCase(type);
    if (upper == "CHAR" || upper == "CHARACTER" || upper == "STRING") return newString("");
    if (upper == "NUMERIC" || upper == "INTEGER" || upper == "FLOAT" || upper == "DOUBLE" || upper == "DECIMAL")
        return Value::number(0);
    if (upper == "LOGICAL" || upper == "BOOLEAN") return Value::logical(false);
    if (upper == "DATE") return Value::date(Date::empty());
    if (upper == "ARRAY") return newArray();
    return Value();
}

double toFloatSlow(const Value& value) {
    const Value& v = value.deref();
    switch (v.kind()) {
        case Kind::Number: return v.asNumber();
        case Kind::Logical: return v.asLogical() ? 1.0 : 0.0;
        case Kind::String: return parseNumberText(v.stringView());
        default: return 0.0;
    }
}

std::string toString(const Value& v) { return v.string(); }
bool toBool(const Value& v) { return v.isTruthy(); }
std::string_view valType(const Value& v) { return v.type(); }

}  // namespace morlac::runtime
