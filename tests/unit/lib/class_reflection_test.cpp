// The type and class-reflection built-ins: the names they register and the
// answers they give to arguments of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callBuiltin;
using testing::emptyVM;
using testing::num;
using testing::str;

// EXPECT rather than ASSERT lets one run list every missing name, each printed as the label of its
// own failure.
TEST(LanguageBuiltins, EveryNameIsRegistered) {
    const NativeTable& table = nativeTable();
    for (std::string_view name : {"EVAL", "AEVAL", "DBEVAL", "GETCBSOURCE", "VALTYPE", "TYPE", "GETCLASSNAME",
                                  "FINDCLASS", "ATTISMEMBEROF", "METHISMEMBEROF", "CLASSDATAARR", "CLASSMETHARR"})
        EXPECT_NE(table.find(name), nullptr) << name;
    for (std::string_view className : {"ErrorClass", "JsonObject"})
        EXPECT_NE(table.findClass(className), nullptr) << className;
}

// The code depends on the kind of a value, not its content, so an empty date is still D. Objects
// split by class name: both JSON spellings give J, while an ordinary object and an error value
// share O.
TEST(ValType, TypeCodeOfEveryKind) {
    auto vm = emptyVM();
    struct Case {
        Value value;
        std::string_view code;
    } cases[] = {
        {Value(), "U"},
        {Value::absent(), "U"},
        {num(0), "N"},
        {str(""), "C"},
        {Value::logical(false), "L"},
        {runtime::newDate(runtime::Date::empty()), "D"},
        {runtime::newArray(), "A"},
        {runtime::newCodeBlock("__codeblock_0", 0), "B"},
        {runtime::newObject("JsonObject"), "J"},
        {runtime::newObject("json"), "J"},
        {runtime::newObject("Person"), "O"},
        {makeErrorValue("e"), "O"},
    };
    for (const Case& c : cases) EXPECT_EQ(callBuiltin(*vm, "VALTYPE", {c.value})->stringView(), c.code) << c.code;
    // A missing argument gets the same code as Nil.
    EXPECT_EQ(callBuiltin(*vm, "VALTYPE", {})->stringView(), "U");
    // Extra arguments are ignored.
    EXPECT_EQ(callBuiltin(*vm, "VALTYPE", {num(1), str("x")})->stringView(), "N");
}

// TYPE has two routes: text that names an existing dynamic variable gives that variable's type,
// and other text is run as an expression whose result is typed. A failure on the second route
// shows up as U, not as an error of the call.
TEST(Type, NamesADynamicVariableExactlyAndEvaluatesAnyOtherText) {
    auto vm = emptyVM();
    vm->setDyn("cVar", str("x"));
    vm->setDyn("aList", runtime::newArray());
    // Holding a number here makes the call without arguments answer N, which shows that the
    // variable was looked up under that name.
    vm->setDyn("Nil", num(1));
    struct Case {
        std::vector<Value> args;
        std::string_view type;
    } cases[] = {
        {{str("cVar")}, "C"},
        {{str("  cVar  ")}, "C"},
        {{str("\tcVar")}, "C"},  // only blanks are trimmed: no name, evaluated
        {{str("CVAR")}, "U"},
        {{str("aList")}, "A"},
        {{str("1 + 1")}, "N"},
        {{str("Upper(cVar)")}, "C"},
        {{str("aList[1]")}, "U"},  // fails
        {{str("cVar +")}, "U"},    // does not compile
        {{str("")}, "U"},
        {{str("   ")}, "U"},
        // NOTE: the name is the argument's text, so a missing argument names
        // a variable called Nil.
        {{}, "N"},
        {{num(5)}, "N"},
    };
    // The label tests for an empty argument list first, because args[0] on an empty vector is
    // undefined.
    for (const Case& c : cases)
        EXPECT_EQ(callBuiltin(*vm, "TYPE", c.args)->stringView(), c.type) << (c.args.empty() ? "none" : c.args[0].string());
}

TEST(ClassReflection, ValuesWithoutAClassRecordGiveTheEmptyAnswers) {
    auto vm = emptyVM();
    // An object of a built-in class made under its table key has a record.
    auto record = vm->classes().find("ERRORCLASS");
    // This must be fatal: the next statement reads through the iterator, which is undefined at
    // end().
    ASSERT_NE(record, vm->classes().end());
    // Passing the class record as the second argument ties the object to its class. The JSON
    // object below is made without one and so gets the empty answers.
    Value withRecord = runtime::newObject("ERRORCLASS", record->second);

    const Value json = runtime::newObject("JsonObject");
    // A class name given as text and an array that holds an object with a record are both among
    // the subjects: neither is looked through to find a class.
    for (const Value& subject : {Value(), num(1), str("ERRORCLASS"), runtime::newArray({withRecord}), json,
                                 makeErrorValue("e")}) {
        // The four expectations below do not name their subject, so the trace adds it to any
        // failure.
        SCOPED_TRACE(subject.string());
        EXPECT_FALSE(callBuiltin(*vm, "ATTISMEMBEROF", {subject, str("DESCRIPTION"), Value::logical(true)})->asLogical());
        EXPECT_FALSE(callBuiltin(*vm, "METHISMEMBEROF", {subject, str("NEW"), Value::logical(true)})->asLogical());
        EXPECT_EQ(callBuiltin(*vm, "CLASSDATAARR", {subject, Value::logical(true)})->string(), "{}");
        EXPECT_EQ(callBuiltin(*vm, "CLASSMETHARR", {subject, Value::logical(true)})->string(), "{}");
    }
    // A name that is not text is no member.
    EXPECT_FALSE(callBuiltin(*vm, "ATTISMEMBEROF", {withRecord, num(1)})->asLogical());
    EXPECT_FALSE(callBuiltin(*vm, "METHISMEMBEROF", {withRecord})->asLogical());
    // Member names match without regard to case: New finds the method listed as NEW in the next
    // expectation.
    EXPECT_TRUE(callBuiltin(*vm, "METHISMEMBEROF", {withRecord, str("New")})->asLogical());
    // Each entry holds the method name, a nested list and the class name. The class appears here
    // as ErrorClass, while GETCLASSNAME below answers with the key the object was made under,
    // ERRORCLASS.
    EXPECT_EQ(callBuiltin(*vm, "CLASSMETHARR", {withRecord, Value::logical(true)})->string(), "{{NEW, {}, ErrorClass}}");

    struct Case {
        Value value;
        std::string_view name;
    } names[] = {
        {json, "JsonObject"}, {withRecord, "ERRORCLASS"}, {makeErrorValue("e"), ""}, {Value(), ""}, {num(1), ""},
    };
    for (const Case& c : names) EXPECT_EQ(callBuiltin(*vm, "GETCLASSNAME", {c.value})->stringView(), c.name);
    EXPECT_EQ(callBuiltin(*vm, "GETCLASSNAME", {})->stringView(), "");

    // FINDCLASS wants a name, so even an object that has a class name gives false.
    for (const Value& v : {Value(), num(1), json}) EXPECT_FALSE(callBuiltin(*vm, "FINDCLASS", {v})->asLogical());
    for (std::string_view name : {"errorclass", "FwFormModel", "fwformview", "FWFORMBROWSE"})
        EXPECT_TRUE(callBuiltin(*vm, "FINDCLASS", {str(name)})->asLogical()) << name;
    // JsonObject is in the native class table, as the first test checks, yet FINDCLASS does not
    // report it.
    EXPECT_FALSE(callBuiltin(*vm, "FINDCLASS", {str("JsonObject")})->asLogical());
}

}  // namespace
}  // namespace morlac::vm
