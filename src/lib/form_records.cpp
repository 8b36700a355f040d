// The framework's form records (model, view, browse) and the built-ins that
// make them, plus FIT, which runs a code block a given number of times.
//
// A constructor keeps its new record in a table of its VM under a numeric id
// and hands the program an object carrying that id. The records hold the
// constructors' defaults; the screens programs show are built elsewhere.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// --- the model ---

struct FieldDef {
    std::string name, type;
    int64_t size = 0, decimal = 0;
    bool required = false, editable = false;
    Value defaultValue;
    std::string help, when, valid, init, picture;
};

struct ValidationRule {
    std::string name, message;
    std::function<bool(const Value&)> handler;
};

struct FWFormModel {
    std::string name;
    std::vector<std::shared_ptr<FieldDef>> fields;
    std::map<std::string, std::vector<std::shared_ptr<ValidationRule>>> validations;
    std::vector<std::string> primaryKey;
};

// --- the view ---

struct Component {
    std::string name, type;
    int64_t x = 0, y = 0, width = 0, height = 0;
    std::string fieldName, label;
    runtime::Value value;
    bool enabled = false, visible = false, readOnly = false;
    std::string picture, when, valid, help;
    std::vector<std::string> options;
    std::string style, fontName;
    int64_t fontSize = 0;
    bool fontBold = false, fontItalic = false;
    std::string backColor, foreColor;
};

struct Dialog {
    std::string name, title;
    int64_t width = 0, height = 0;
    std::vector<std::shared_ptr<Component>> components, buttons;
};

struct MenuItem {
    std::string name, label, action, shortcut;
    std::vector<std::shared_ptr<MenuItem>> items;  // the submenu
    bool separator = false;
};
struct MenuBar {
    std::vector<std::shared_ptr<MenuItem>> items;
};

struct ToolButton {
    std::string name, action, icon, tooltip;
};
struct ToolBar {
    std::vector<std::shared_ptr<ToolButton>> buttons;
};

struct StatusPanel {
    std::string name, text;
    int64_t width = 0;
};
struct StatusBar {
    std::vector<std::shared_ptr<StatusPanel>> panels;
};

struct EventHandler {
    std::string eventName;
    std::function<support::Status(const Value&, const std::map<std::string, Value>&)> handler;
};

struct FWFormView {
    std::string name;
    std::shared_ptr<FWFormModel> model;  // none when the view was given no known model
    std::string title;
    int64_t width = 800, height = 600;
    std::vector<std::shared_ptr<Component>> components;
    std::vector<std::shared_ptr<Dialog>> dialogs;
    std::shared_ptr<lib::MenuBar> menuBar;
    std::shared_ptr<lib::ToolBar> toolBar;
    std::shared_ptr<lib::StatusBar> statusBar;
    std::map<std::string, std::shared_ptr<EventHandler>> events;
};

// --- the browse ---

struct BrowseColumn {
    std::string name, title;
    int64_t width = 0;
    std::string align, picture;
    bool order = false, visible = false, editable = false;
};

struct BrowseField {
    std::string name, column;
    int64_t order = 0;
};

struct FWFormBrowse {
    std::string name;
    std::shared_ptr<FWFormModel> model;
    std::string title;
    int64_t width = 800, height = 400;  // NOTE: 400 high, not the view's 600
    std::vector<std::shared_ptr<BrowseColumn>> columns;
    std::vector<std::shared_ptr<BrowseField>> fields;
    std::string alias, order, filter;
    bool readOnly = false;
    bool allowAdd = true, allowEdit = true, allowDelete = true, lineNumbers = true, markColumn = true;
    std::map<std::string, std::shared_ptr<EventHandler>> events;
};

// The records of one VM. One counter serves all three tables, so an id names
// one record among the VM's models, views and browses. Nothing removes a
// record: it lives as long as its VM.
struct FormRecordTables {
    std::unordered_map<int64_t, std::shared_ptr<FWFormModel>> mvcModels;
    std::unordered_map<int64_t, std::shared_ptr<FWFormView>> mvcViews;
    std::unordered_map<int64_t, std::shared_ptr<FWFormBrowse>> mvcBrowses;
    int64_t mvcNextID = 1;
};

// The object a constructor returns: the class name, no class record, and the
// two properties under upper-case keys like every other property, so that
// `oModel:name` reads the name.
Value recordObject(std::string_view className, const std::string& name, std::string_view idKey, int64_t id) {
    Value object = runtime::newObject(className);
    object.asObject().setProp("NAME", runtime::newString(name));
    object.asObject().setProp(idKey, Value::number(double(id)));
    return object;
}

// The model record an object refers to through its model id; none for
// anything else (a missing argument, a non-object, an object made by the
// class's New, whose id 0 names no record).
std::shared_ptr<FWFormModel> modelOf(FormRecordTables& tables, const Value& v) {
    if (!v.isObject()) return nullptr;
    const Value* id = v.asObject().getProp("_MODELID");
    if (!id || !id->isNumber()) return nullptr;
    auto it = tables.mvcModels.find(runtime::saturateInt64(id->asNumber()));
    return it == tables.mvcModels.end() ? nullptr : it->second;
}

// What the three constructors do: a new record named by the first argument
// (with the model the second refers to, for a view or a browse), filed in
// its table under the next id, answered as its object.
template <typename Record>
Answer newRecord(VM& vm, Args args, std::unordered_map<int64_t, std::shared_ptr<Record>> FormRecordTables::*table,
                 std::string_view className, std::string_view idKey) {
    FormRecordTables& tables = vm.extension<FormRecordTables>();
    auto record = std::make_shared<Record>();
    record->name = getArgString(args, 0, "Nil");
    if constexpr (requires { record->model; }) record->model = modelOf(tables, getArg(args, 1));
    int64_t id = tables.mvcNextID++;
    (tables.*table).emplace(id, record);
    return recordObject(className, record->name, idKey, id);
}

Answer fwFormModel(VM& vm, Args args) {
    return newRecord(vm, args, &FormRecordTables::mvcModels, "FWFormModel", "_MODELID");
}

Answer fwFormView(VM& vm, Args args) {
    return newRecord(vm, args, &FormRecordTables::mvcViews, "FWFormView", "_VIEWID");
}

Answer fwFormBrowse(VM& vm, Args args) {
    return newRecord(vm, args, &FormRecordTables::mvcBrowses, "FWFormBrowse", "_BROWSEID");
}

// Evaluates the block n times on this VM and answers the last result; Nil
// when n is 0 or less, and then the first argument is not looked at.
Answer fit(VM& vm, Args args) {
    int64_t n = runtime::saturateInt64(runtime::toFloat(getArg(args, 1)));
    if (n <= 0) return Value();
    Value block = getArg(args, 0);
    // Not a block: an ordinary error, which ends the run.
    if (!block.isBlock()) return support::Error("valor não é um bloco de código");
    Value result;
    for (int64_t i = 0; i < n; ++i) result = MORLAC_TRY(vm.callBlockSync(block, {}));
    return result;
}

}  // namespace

constexpr NativeEntry kFormRecordEntries[] = {
    {"FWFORMMODEL", fwFormModel},
    {"FWFORMVIEW", fwFormView},
    {"FWFORMBROWSE", fwFormBrowse},
    {"FIT", fit},
};

constinit const NativeFamily kFormRecordFamily{"lib/form_records.cpp", kFormRecordEntries};

namespace {

// The record classes and the framework's screen classes: objects that serve
// through their properties alone (no methods, no hidden state).
constexpr PropertyEntry kModelProperties[] = {{"name", "character"}, {"_modelId", "numeric"}};
constexpr PropertyEntry kViewProperties[] = {{"name", "character"}, {"_viewId", "numeric"}};
constexpr PropertyEntry kBrowseProperties[] = {{"name", "character"}, {"_browseId", "numeric"}};
constexpr PropertyEntry kTabsProperties[] = {{"name", "character"}, {"activeTab", "numeric"}};
constexpr PropertyEntry kNameProperty[] = {{"name", "character"}};
constexpr PropertyEntry kNameTitleProperties[] = {{"name", "character"}, {"title", "character"}};
constexpr PropertyEntry kSplitterProperties[] = {{"name", "character"}, {"orientation", "character"}};
constexpr PropertyEntry kListViewProperties[] = {{"name", "character"}, {"viewStyle", "character", "REPORT"}};
constexpr PropertyEntry kWizardProperties[] = {
    {"name", "character"}, {"title", "character"}, {"currentStep", "numeric"}};

constexpr ClassEntry kRecordClasses[] = {
    {"FWFormModel", kModelProperties, {}, nullptr, true},
    {"FWFormView", kViewProperties, {}, nullptr, true},
    {"FWFormBrowse", kBrowseProperties, {}, nullptr, true},
    {"FWTabs", kTabsProperties},
    {"FWPanel", kNameProperty},
    {"FWGroupBox", kNameTitleProperties},
    {"FWSplitter", kSplitterProperties},
    {"FWTreeView", kNameProperty},
    {"FWListView", kListViewProperties},
    {"FWDynDialog", kNameTitleProperties},
    {"FWWizardControl", kWizardProperties},
};

}  // namespace

void registerFormRecordClasses(NativeTable& table) {
    for (const ClassEntry& entry : kRecordClasses) table.addClass("lib/form_records.cpp", entry);
}

}  // namespace morlac::lib
