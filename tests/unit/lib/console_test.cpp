// The native table, the argument helpers and the console, message and array
// built-ins, called directly on a VM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives_helpers.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::vm {
namespace {

using runtime::Value;

using testing::emptyVM;
using testing::str;

TEST(NativeTable, NamesAreUpperCaseAndBoundOnce) {
    const NativeTable& table = nativeTable();
    for (const char* name : {"CONOUT", "CONOUTRAW", "CONOUTW", "ALERT", "MSGINFO", "MSGSTOP", "MSGALERT",
                             "MSGYESNO", "FWMENUSELECT", "FWGETTEXT", "AADD"})
        EXPECT_NE(table.find(name), nullptr) << name;
    // The caller upper-cases; the table itself holds upper-case names only.
    EXPECT_EQ(table.find("ConOut"), nullptr);
    // This walks the whole table, so a newly added native with a lower-case letter in its name
    // fails here even if the list above does not mention it.
    for (const auto& [name, fn] : table.functions())
        for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

TEST(ArgumentHelpers, MissingExplicitNilAndAbsent) {
    // Index 1 holds a Nil that was passed, and indexes from 2 on are missing. getArgString uses
    // its default for the second kind only.
    std::vector<Value> args{Value::number(1), Value()};
    EXPECT_TRUE(getArg(args, 5).isNil());
    EXPECT_EQ(getArgString(args, 1, "default"), "Nil");  // passed explicitly as Nil
    EXPECT_EQ(getArgString(args, 2, "default"), "default");

    EXPECT_EQ(buildOutputString({}), "");
    // Values are joined with one space, and an absent one prints like Nil.
    std::vector<Value> mixed{Value::number(1), str("a"), Value::logical(true), Value::absent()};
    EXPECT_EQ(buildOutputString(mixed), "1 a .T. Nil");
}

TEST(Console, ConOutReachesBufferAndExtraWriterConOutRawOnlyTheBuffer) {
    auto vm = emptyVM();
    std::string copied;
    vm->setOutputWriter([&](std::string_view text) { copied.append(text); });

    std::vector<Value> line{Value::number(1), Value::logical(true), Value()};
    ASSERT_TRUE(testing::callBuiltin(*vm, "CONOUT", line).ok());
    // With no arguments CONOUT still writes its line end, which gives the empty line in the
    // expected text.
    ASSERT_TRUE(testing::callBuiltin(*vm, "CONOUT", {}).ok());
    std::vector<Value> raw{str("a"), str("b")};
    ASSERT_TRUE(testing::callBuiltin(*vm, "CONOUTRAW", raw).ok());
    ASSERT_TRUE(testing::callBuiltin(*vm, "CONOUTRAW", {}).ok());
    ASSERT_TRUE(testing::callBuiltin(*vm, "CONOUTW", raw).ok());

    // CONOUTRAW wrote just its first argument and no line end, so the "a b" of CONOUTW follows
    // directly on its "a". The literal is split to show that seam. The extra writer below lacks
    // the raw "a".
    EXPECT_EQ(vm->getOutput(), "1 .T. Nil\n\na" "a b\n");
    EXPECT_EQ(copied, "1 .T. Nil\n\na b\n");
}

// Stands in for a user interface: it logs each request as text and gives fixed answers. These
// differ from what the built-ins return without a provider (menu 2 against 0, yes/no false against
// true), so a result shows who answered.
struct FakeUI : UIProvider {
    std::vector<std::string> calls;
    // Replaced on each menu call, so it shows the latest request only.
    std::vector<std::string> lastItems;
    bool lastPassword = false;

    std::string inputText(std::string_view prompt, std::string_view def, bool password) override {
        calls.push_back("input " + std::string(prompt) + "|" + std::string(def));
        lastPassword = password;
        return "typed";
    }
    int64_t menu(const std::vector<std::string>& items, std::string_view title) override {
        calls.push_back("menu " + std::string(title));
        lastItems = items;
        return 2;
    }
    void msgAlert(std::string_view text, std::string_view title) override { record("alert", text, title); }
    void msgInfo(std::string_view text, std::string_view title) override { record("info", text, title); }
    void msgStop(std::string_view text, std::string_view title) override { record("stop", text, title); }
    bool msgYesNo(std::string_view text, std::string_view title) override {
        record("yesno", text, title);
        return false;
    }
    // The views are copied into an owned string, because the log is read after the call that
    // supplied them has ended.
    void record(const char* kind, std::string_view text, std::string_view title) {
        calls.push_back(std::string(kind) + " " + std::string(text) + "|" + std::string(title));
    }
};

TEST(MessageBoxes, GoToTheProviderWithTheirDefaultTitles) {
    auto vm = emptyVM();
    // The test keeps its own shared pointer so that it can read the log after handing the provider
    // to the VM.
    auto ui = std::make_shared<FakeUI>();
    vm->setUIProvider(ui);

    std::vector<Value> text{str("x")};
    ASSERT_TRUE(testing::callBuiltin(*vm, "MSGINFO", text).ok());
    // A title passed as Nil becomes the text "Nil"; the default is for a title left out.
    ASSERT_TRUE(testing::callBuiltin(*vm, "MSGSTOP", std::vector<Value>{str("x"), Value()}).ok());
    ASSERT_TRUE(testing::callBuiltin(*vm, "MSGALERT", {}).ok());
    // ALERT does not use a second argument as its title, so "Alert" is expected in the log.
    ASSERT_TRUE(testing::callBuiltin(*vm, "ALERT", std::vector<Value>{str("x"), str("ignored")}).ok());
    auto yes = testing::callBuiltin(*vm, "MSGYESNO", text);
    ASSERT_TRUE(yes.ok());
    EXPECT_TRUE(yes->isLogical() && !yes->asLogical());

    // Comparing the whole list also pins the order and rules out extra calls.
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"info x|Information", "stop x|Nil", "alert |Alert",
                                                   "alert x|Alert", "yesno x|Confirm"}));
    // Nothing of the boxes reaches the program's output.
    EXPECT_EQ(vm->getOutput(), "");
}

TEST(MessageBoxes, MenuAndPromptAnswers) {
    auto vm = emptyVM();
    auto ui = std::make_shared<FakeUI>();
    vm->setUIProvider(ui);

    // Items reach the provider as text: the number 2 becomes "2" and the absent value "Nil".
    std::vector<Value> items{runtime::newArray({str("a"), Value::number(2), Value::absent()}), str("Pick")};
    auto choice = testing::callBuiltin(*vm, "FWMENUSELECT", items);
    ASSERT_TRUE(choice.ok());
    EXPECT_EQ(choice->asNumber(), 2);
    EXPECT_EQ(ui->lastItems, (std::vector<std::string>{"a", "2", "Nil"}));

    // Not an array: the provider is still asked, with no items.
    ASSERT_TRUE(testing::callBuiltin(*vm, "FWMENUSELECT", std::vector<Value>{str("x")}).ok());
    // The earlier menu left three items here, so an empty list proves that this call arrived and
    // replaced them.
    EXPECT_TRUE(ui->lastItems.empty());
    EXPECT_EQ(ui->calls.back(), "menu ");

    // The third argument is the password flag.
    auto typed = testing::callBuiltin(*vm, "FWGETTEXT", std::vector<Value>{str("Name"), str("abc"), Value::logical(true)});
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(typed->string(), "typed");
    EXPECT_TRUE(ui->lastPassword);
    EXPECT_EQ(ui->calls.back(), "input Name|abc");
}

TEST(MessageBoxes, FixedAnswersWithoutProvider) {
    auto vm = emptyVM();
    // No provider is set on this VM, so nothing can ask the user: yes/no gives true, the menu 0,
    // and the prompt its default or empty text.
    auto yes = testing::callBuiltin(*vm, "MSGYESNO", std::vector<Value>{str("q")});
    auto menu = testing::callBuiltin(*vm, "FWMENUSELECT", std::vector<Value>{runtime::newArray({str("a")}), str("T")});
    auto withDefault = testing::callBuiltin(*vm, "FWGETTEXT", std::vector<Value>{str("Name"), str("abc")});
    auto noDefault = testing::callBuiltin(*vm, "FWGETTEXT", std::vector<Value>{str("Name")});
    ASSERT_TRUE(yes.ok() && menu.ok() && withDefault.ok() && noDefault.ok());
    EXPECT_TRUE(yes->asLogical());
    EXPECT_EQ(menu->asNumber(), 0);
    EXPECT_EQ(withDefault->string(), "abc");
    EXPECT_EQ(noDefault->string(), "");
}

TEST(Arrays, AAddAppendsTheValueItselfUpToTheLimit) {
    auto vm = emptyVM();
    Value inner = runtime::newArray();
    Value array = runtime::newArray();
    // The vector holds copies of both values, but a copied array value still refers to the same
    // elements, which is why the append shows up in array below.
    auto added = testing::callBuiltin(*vm, "AADD", std::vector<Value>{array, inner});
    ASSERT_TRUE(added.ok());
    // AADD returns the appended value, not the array.
    EXPECT_TRUE(added->sameIdentity(inner));
    ASSERT_EQ(array.asArray().elements.size(), 1u);
    EXPECT_TRUE(array.asArray().elements[0].sameIdentity(inner));

    auto notArray = testing::callBuiltin(*vm, "AADD", std::vector<Value>{str("x"), Value::number(1)});
    // A first argument that is not an array yields Nil without raising an error.
    ASSERT_TRUE(notArray.ok());
    EXPECT_TRUE(notArray->isNil());

    // Resizing straight to the limit avoids a million AADD calls.
    array.asArray().elements.resize(runtime::ArrayData::kMaxElements);
    auto full = testing::callBuiltin(*vm, "AADD", std::vector<Value>{array, Value::number(1)});
    ASSERT_FALSE(full.ok());  // raised, never handed back as the appended value
    const Value* error = languageErrorValue(full.error());
    // A null pointer would mean the failure is no language error, and the next line would
    // dereference it.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->asError().description, "array size limit exceeded (1000000 elements)");
    // The refused append must leave the length as it was.
    EXPECT_EQ(array.asArray().elements.size(), runtime::ArrayData::kMaxElements);
}

}  // namespace
}  // namespace morlac::vm
