// Arrays, objects, code blocks and cells: the records that hold values
// (tracked for the cycle collector), the run-time class records and the
// container accessors of Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "support/name_map.h"
#include "support/position_index.h"

namespace morlac::compiler {
struct FunctionInfo;
}

namespace morlac::runtime {

// A record that holds values: arrays, objects, code blocks and cells. Each
// thread keeps the containers it made on its own lists, from which the
// cycle collector (cycles.h) finds groups that only refer to one another; a
// shared container moves to one process-wide list. Construction may first
// run a collection of this thread's young containers.
class Container;

namespace detail {
// Container::gcList values.
enum : uint8_t { kUntracked = 0, kYoungList = 1, kOldList = 2, kSharedList = 3 };

// This thread's lists of containers (cycles.cpp owns them). A container
// freed leaves nullptr in its entry; a pass closes the gaps.
struct ContainerLists {
    static constexpr size_t kYoungLimit = 16384;  // a pass once this many are young
    // The young list: entries [youngBase, youngTop) of a fixed room that ends
    // at youngEnd (kYoungLimit entries).
    Container** youngBase = nullptr;
    Container** youngTop = nullptr;
    Container** youngEnd = nullptr;
    std::vector<Container*> old;
    size_t oldAfterFullPass = 0;
    int vmDepth = 0;
    bool passing = false;
};
// None before the thread's first container, and after it let go of them.
inline thread_local ContainerLists* tContainerLists = nullptr;
// The rest of construction: making the lists, or a pass first.
void trackContainer(Container* c);
void untrackShared(Container* c);
}  // namespace detail

class Container : public HeapObject {
public:
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Which list holds the container (kUntracked, or one of the collector's)
    // and where in it; the collector's business alone.
    uint8_t gcList = detail::kUntracked;
    uint32_t gcSlot = 0;

protected:
    explicit Container(Kind k) : HeapObject(k) {
        detail::ContainerLists* lists = detail::tContainerLists;
        Container** top;
        if (lists && (top = lists->youngTop) != lists->youngEnd) {
            *top = this;
            gcList = detail::kYoungList;
            gcSlot = uint32_t(top - lists->youngBase);
            lists->youngTop = top + 1;
        } else {
            detail::trackContainer(this);
        }
    }
    ~Container() {
        switch (gcList) {
            case detail::kYoungList: detail::tContainerLists->youngBase[gcSlot] = nullptr; break;
            case detail::kOldList: detail::tContainerLists->old[gcSlot] = nullptr; break;
            case detail::kSharedList: detail::untrackShared(this); break;
            default: break;
        }
    }
};

class ArrayData final : public Container {
public:
    static constexpr size_t kMaxElements = 1'000'000;

    ArrayData() : Container(Kind::Array) {}
    explicit ArrayData(std::vector<Value> elements) : Container(Kind::Array), elements(std::move(elements)) {}

    // Appends v and returns it. At kMaxElements nothing is appended and an
    // ErrorValue "array size limit exceeded (1000000 elements)" is returned
    // as an ordinary value; the caller decides what to do with it.
    Value add(Value v);

    // Each of these is one atomic step on a shared array. Positions count
    // from 0; out of range reads give false and change nothing.
    size_t size() const;
    bool get(size_t i, Value& out) const {
        // An array only this VM reaches is read without its lock.
        if (__builtin_expect(isShared(), 0)) return getShared(i, out);
        if (i >= elements.size()) return false;
        out = elements[i];
        return true;
    }
    bool set(size_t i, Value v);

    // The list itself: read and change it directly only while no other VM
    // can reach the array (!isShared()), or under a SharedLock, storing only
    // values passed through shareInto first.
    std::vector<Value> elements;

private:
    bool getShared(size_t i, Value& out) const;
};

// Add on a possibly missing array: none gives the error object
// "cannot add to nil array" (as a value, like the size-limit error).
Value arrayAdd(ArrayData* array, Value v);

// The elements of an array as they were at one instant, for code that reads
// them all: the array's own list when no other VM can reach it, a copy taken
// under its lock when one can.
class ElementsView {
public:
    explicit ElementsView(const ArrayData& array);
    ElementsView(const ElementsView&) = delete;
    ElementsView& operator=(const ElementsView&) = delete;
    const std::vector<Value>& list() const { return *list_; }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Value& operator[](size_t i) const { return (*list_)[i]; }
    std::vector<Value>::const_iterator begin() const { return list_->begin(); }
    std::vector<Value>::const_iterator end() const { return list_->end(); }

private:
    std::vector<Value> copy_;
    const std::vector<Value>* list_;
};

struct ValueVisitor {
    virtual void operator()(const Value& v) = 0;

protected:
    ~ValueVisitor() = default;
};

// Hidden state of a built-in class instance (browse, dialog, model, ...).
struct NativeState {
    virtual ~NativeState() = default;
    // The object's text form when its state has one (a decimal shows its
    // digits); false keeps the usual "Object:" and class name.
    virtual bool appendText(std::string& /*out*/) const { return false; }
    // Calls visit on every language value the state holds, so that sharing
    // the object with another VM shares them too.
    virtual void visitValues(ValueVisitor& visit) const { (void)visit; }
};

struct ClassDef;
namespace detail {
extern const char noLayoutMark;
}
// What the layout of an object in the dictionary form is (ObjectData::layout):
// no class's record (an address only compared), and never null, so that an
// empty cache entry (null) matches no object.
inline const ClassDef* noLayout() { return reinterpret_cast<const ClassDef*>(&detail::noLayoutMark); }

// An object: its class's name, and properties by name in the order they
// were given. An object of a program class keeps its class's properties'
// values in its own block, right after its record, and their names and the
// index of those names in its class (ClassDef): the class is then its
// layout. Names added later, and all the properties of any other object or
// of one that lost a name (the dictionary form), are kept with their values
// in a list of the object's own, indexed past kIndexThreshold names.
class ObjectData final : public Container {
public:
    static constexpr size_t kMaxProperties = 10'000;
    // The error a program's assignment of one name more than that raises,
    // the text FROMJSON's refusal of such a document begins with.
    static constexpr std::string_view kTooManyMembers = "too many members";

    struct Property {
        std::string name;
        Value value;
    };

    // A new object with room in its block for the values of classDef's
    // properties (none without a class); className is kept by its text.
    static Ref<ObjectData> make(std::string_view className, std::shared_ptr<const ClassDef> classDef);
    ~ObjectData();
    // The record and its values' room are one block.
    static void operator delete(void* object) { ::operator delete(object); }

    const std::string& className() const { return *className_; }

    // Names are used exactly as passed (callers upper-case property names).
    // The pointers below are for objects no other VM can reach
    // (!isShared()) or for use under a SharedLock.
    const Value* getProp(std::string_view name) const;
    Value* findProp(std::string_view name);
    // findProp that tries position hint first and leaves the found position
    // there, for callers that meet the same name again and again.
    Value* findPropHinted(std::string_view name, uint32_t& hint) {
        if (hint < size() && support::sameBytes(nameAt(hint), name)) return valueAt(hint);
        long i = find(name);
        if (i < 0) return nullptr;
        hint = uint32_t(i);
        return valueAt(size_t(i));
    }
    // The value at a position below the layout's property count, for an
    // object of that layout; unchecked.
    Value* propAt(size_t i) { return values() + i; }
    // A copy of the property's value, read in one step; false when absent.
    bool readProp(std::string_view name, Value& out) const;
    bool hasProp(std::string_view name) const;
    // Replaces in place (keeping the name's position) or appends a new name.
    // False, the object unchanged, for a new name when the object already
    // holds kMaxProperties: the callers that stand for a program's
    // assignment raise kTooManyMembers. One step on a shared object.
    bool setProp(std::string_view name, Value v);
    // False when absent; otherwise removes it, keeping the others' order.
    bool delProp(std::string_view name);
    // Removes every property at once.
    void clearProps();
    // Gives a new object, which has no properties yet, the class's
    // instanceProperties in their order (an array default as a new empty
    // array each), and makes the class its layout.
    void startClassProps(const ClassDef& cls);
    // The properties by position, in order (Keys order): for an object no
    // other VM reaches, or under a SharedLock.
    size_t propsHeld() const { return size(); }
    std::string_view propName(size_t i) const { return nameAt(i); }
    const Value& propValue(size_t i) const { return *valueAt(i); }
    // The properties as they were at one instant (a copy).
    std::vector<Property> propsSnapshot() const;
    size_t propCount() const;

    std::shared_ptr<const ClassDef> classDef;  // none for objects of no declared class
    std::unique_ptr<NativeState> native;
    // The built-in class the object was made from (the VM's record of it,
    // opaque here); none for program classes and plain objects.
    const void* nativeClass = nullptr;
    // The class whose instanceProperties the first properties are, name for
    // name in that order, their values in the object's own block; none in
    // the dictionary form. Positions found in one object of a layout hold in
    // every other, so a property site that has met the layout reads by
    // position (VM::PropSite). Set when the object is made; a name removed
    // ends it for good (noLayout() then, and in the dictionary form). Read
    // only while the object is unshared.
    const ClassDef* layout = noLayout();
    bool hasLayout() const { return layout != noLayout(); }

private:
    friend class CycleCollector;
    ObjectData(const std::string* className, std::shared_ptr<const ClassDef> classDef, uint32_t room)
        : Container(Kind::Object), classDef(std::move(classDef)), className_(className), room_(room) {}

    // Small lists are scanned; past this size a hash index is kept.
    static constexpr size_t kIndexThreshold = 8;
    // Names up to this long compare in place (support::sameBytes).
    static constexpr size_t kShortName = 16;
    size_t size() const;
    const std::string& nameAt(size_t i) const;
    Value* valueAt(size_t i) const;
    long find(std::string_view name) const;
    [[gnu::noinline]] bool readPropLocked(std::string_view name, Value& out) const;
    void rebuildIndex();
    bool setLocked(std::string_view name, Value& v);
    // The properties of the layout, first (none in the dictionary form).
    size_t held() const { return hasLayout() ? room_ : 0; }
    // Leaves the layout's form for the dictionary's (same names, values
    // and order).
    void becomeDictionary();
    // Every value, whichever the form; the object keeps no property.
    void takeAll(std::vector<Value>& values);

    const std::string* className_;
    // The properties after the layout's (all of them in the dictionary
    // form) and their index (none below kIndexThreshold + 1 of them).
    std::vector<Property> props_;
    std::unique_ptr<support::PositionIndex> index_;
    uint32_t room_ = 0;  // values the block has room for after the record
    // The values of the layout's properties, right after the record (room_
    // of them, all in use while the object has a layout).
    Value* values() const { return reinterpret_cast<Value*>(const_cast<ObjectData*>(this) + 1); }
};
static_assert(sizeof(ObjectData) % alignof(Value) == 0, "an object's values follow its record");

// The class of the objects JSON text becomes and JsonObject():New() makes. A
// JSON literal in source makes an object of class "json", which answers the
// same methods. Both are JsonObjects: their type code is "J", not "O".
inline constexpr std::string_view kJsonObjectClass = "JsonObject";
inline constexpr std::string_view kJsonLiteralClass = "json";
inline bool isJsonObject(const ObjectData& object) {
    return object.className() == kJsonObjectClass || object.className() == kJsonLiteralClass;
}

// Box of one captured variable, shared by a block and the frame slot (or
// the enclosing block) it captured. Read and write `value` directly only
// while no other VM can reach the cell; Get and Set are one step each.
class CellData final : public Container {
public:
    CellData() : Container(Kind::Cell) {}
    explicit CellData(Value v) : Container(Kind::Cell), value(std::move(v)) {}
    Value get() const;
    void set(Value v);
    Value value;
};

class BlockData final : public Container {
public:
    BlockData(std::string funcName, uint32_t paramCount)
        : Container(Kind::Block), funcName(std::move(funcName)), paramCount(paramCount) {}

    std::string funcName;               // hidden compiled function holding the code
    uint32_t paramCount;                // length of the params list (names are never read)
    // The hidden function, resolved when the block was made (null: look it
    // up by name). Valid while the program that made the block lives: the
    // running program, or owner.
    const compiler::FunctionInfo* function = nullptr;
    std::vector<Ref<CellData>> upvalues;
    // The compiled code the block belongs to when that is not the running
    // program's (a block written in a macro); kept alive by the block.
    std::shared_ptr<const void> owner;
    // What entering the block's frame takes, worked out when the program
    // that made it was linked (VM, EVAL_CODEBLOCK): the linked program whose
    // code `function` lies in (the running program or owner; null when it
    // is not known), the frame's slots, the parameter slots after slot 0
    // and the first instruction. An evaluation by a VM of another program
    // finds no match and takes the general way.
    const void* code = nullptr;
    uint32_t slotCount = 0;
    uint32_t params = 0;
    uint32_t entry = 0;
};
// ---------------------------------------------------------------------------
// Run-time class records (filled by the VM from the bytecode's classes)
// ---------------------------------------------------------------------------

struct ParamDef {
    std::string name;
    std::string type;  // never set
};

struct MethodDef {
    std::string name;
    std::string className;
    std::vector<ParamDef> params;
};

struct ClassDef {
    std::string name;
    std::string parent;                              // empty for none
    std::map<std::string, std::string> properties;   // name -> declared type text
    std::map<std::string, MethodDef> methods;
    // What a new object starts with: every property the class and its
    // ancestors declare, upper-cased, with the default of its declared type
    // (the nearest declaration wins; an array stands for a new empty array
    // per object). Filled when the program is linked, then indexed
    // (indexProperties).
    std::vector<std::pair<std::string, Value>> instanceProperties;

    // The position of a name among instanceProperties; -1 when absent.
    long findProperty(std::string_view upperName) const;
    // Makes the index of instanceProperties that every object of the class
    // finds its properties by (a list short enough is scanned instead).
    void indexProperties();

private:
    support::PositionIndex propertyIndex_;
};

// Adopts the list without copying it.
Value newArray(std::vector<Value> elements = {});
Value newObject(std::string_view className, std::shared_ptr<const ClassDef> classDef = nullptr);
Value newCodeBlock(std::string funcName, uint32_t paramCount, std::vector<Ref<CellData>> upvalues = {});
Value newCell(Value initial = Value());
// The starting value of a property by its declared type, compared without
// regard to case: "" for character types, 0 for numeric ones, .F., the empty
// date, a new empty array; Nil for any other type and for none.
Value defaultValueForType(std::string_view type);

// ---------------------------------------------------------------------------
// Inline definitions
// ---------------------------------------------------------------------------

inline Value::Value(Ref<ArrayData> a) noexcept : Value(Unset{}) { setHead(Kind::Array); payload_.heap = a.leak(); }
inline Value::Value(Ref<ObjectData> o) noexcept : Value(Unset{}) { setHead(Kind::Object); payload_.heap = o.leak(); }
inline Value::Value(Ref<BlockData> b) noexcept : Value(Unset{}) { setHead(Kind::Block); payload_.heap = b.leak(); }
inline Value::Value(Ref<CellData> c) noexcept : Value(Unset{}) { setHead(Kind::Cell); payload_.heap = c.leak(); }

inline ArrayData& Value::asArray() const { return *static_cast<ArrayData*>(payload_.heap); }
inline ObjectData& Value::asObject() const { return *static_cast<ObjectData*>(payload_.heap); }
inline BlockData& Value::asBlock() const { return *static_cast<BlockData*>(payload_.heap); }
inline CellData& Value::asCell() const { return *static_cast<CellData*>(payload_.heap); }

inline Ref<ArrayData> Value::arrayRef() const { return Ref<ArrayData>::retain(&asArray()); }
inline Ref<ObjectData> Value::objectRef() const { return Ref<ObjectData>::retain(&asObject()); }
inline Ref<BlockData> Value::blockRef() const { return Ref<BlockData>::retain(&asBlock()); }
inline Ref<CellData> Value::cellRef() const { return Ref<CellData>::retain(&asCell()); }

inline const Value& Value::deref() const { return kind_ == Kind::Cell ? asCell().value : *this; }

}  // namespace morlac::runtime
