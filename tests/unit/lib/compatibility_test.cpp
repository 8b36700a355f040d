// Framework form records, FIT, MAKEDIR and the compatibility functions,
// called directly: the records' ids per VM, the objects the constructors
// and the bare-object built-ins make, percent-encoding of invalid UTF-8,
// and where the HELP family's lines go.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "natives_helpers.h"
#include "vm/process_state.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

TEST(CompatBuiltins, EveryNameIsRegistered) {
    const char* names[] = {
        // form records
        "FWFORMMODEL", "FWFORMVIEW", "FWFORMBROWSE", "FIT",
        // compatibility functions
        "FWFORMSTRUCT", "FWMBROWSE", "VIEWDEF", "AXCADASTRO", "JSONOBJECT", "HELP", "SETDATE", "SETCENT",
        "FREEOBJ", "FWFREEOBJ", "FWFREEARRAY", "FWFREEVAR", "FWINPUTBOX", "FWHTTPENCODE", "FWGETUSERNAME",
        "FWRETIDIOM", "MSRETPATH", "USRRETNAME", "FWALIASINDIC", "FWMODEACCESS", "FWHASACCMODE", "FWURIDECODE",
        "FWLOADSM0", "FWJOINFILIAL", "FWAPPSTACK", "FWCALLAPP", "FWLIBVERSION",
        "FWLISTBRANCHES", "FWCLEARHLP", "FWMSGRUN", "FWMONITORMSG", "AMIONRESTENV", "AMIIIN", "CANUSEWEBUI",
        "MPISSMART", "MPUSERHASACCESS", "MPCRIANUMS", "MPDOCPATH", "MPDOCVIEW", "MPBINVIEW", "MPEXPCHK",
        "MSDOCUMENT", "MSMULTDIR", "CHANGEQUERY", "CHKADVPLSYNTAX", "FILLGETDADOS", "FWEXECLOCALIZ",
        "FWEXISTLOCALIZ", "FWQTTOCHR", "FWREBUILDINDEX", "FWRULESDB", "FWGRPPRIVDB", "FWSCHDAVAILABLE",
        "FWSCHDBYFUNCTION", "FWSCHDEMPFIL", "FWPDCANUSE", "FWPDLOGUSER", "FWPUTSX5", "FWX2CHAVE", "FWX2UNICO",
        "FWX3TITULO", "FWUSREMP", "FWVLDVINC", "PESQBRW", "MARKBROW", "MAKESQLEXPR", "MAYIUSECODE", "RESTINTER",
        "SAVEINTER", "PUTSX1HELP", "OLE_CREATELINK", "PROCESSA", "MENUDEF", "I18N", "WSADVVALUE", "GETNAMES",
        // folder creation
        "MAKEDIR"};
    // A name missing from the table does not stop the loop, so a single run reports all the
    // missing ones.
    for (const char* name : names) EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

// Gives null when the object has no such property, so the loop below checks the pointer before
// reading through it. Keys are asked for in upper case, the way the records store them.
const Value* prop(const Value& object, const char* name) { return object.asObject().getProp(name); }

// Models, views and browses draw their ids from the same counter, so the order of the calls
// decides every expected number: the three made first get 1, 2 and 3.
TEST(FormRecords, OneIdCounterPerVmAndUpperCaseKeys) {
    auto vm = emptyVM();
    Value model = callBuiltin(*vm, "FWFORMMODEL", {str("M")}).value();
    Value view = callBuiltin(*vm, "FWFORMVIEW", {str("V"), model}).value();
    Value browse = callBuiltin(*vm, "FWFORMBROWSE", {str("B"), model, num(99)}).value();
    struct Case {
        Value object;
        const char* className;
        const char* idKey;
        double id;
        const char* name;
    };
    // The last two rows call the constructors while the list is being built. Braced initializers
    // are evaluated from left to right, so those records surely get 4 and 5 in that order.
    const std::vector<Case> cases = {
        {model, "FWFormModel", "_MODELID", 1, "M"},
        {view, "FWFormView", "_VIEWID", 2, "V"},
        {browse, "FWFormBrowse", "_BROWSEID", 3, "B"},
        {callBuiltin(*vm, "FWFORMMODEL", {}).value(), "FWFormModel", "_MODELID", 4, "Nil"},
        {callBuiltin(*vm, "FWFORMVIEW", {num(1.5), str("x")}).value(), "FWFormView", "_VIEWID", 5, "1.5"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.object.isObject());
        EXPECT_EQ(c.object.asObject().className(), c.className);
        // The object carries a class name but no class record.
        EXPECT_EQ(c.object.asObject().classDef, nullptr);
        ASSERT_NE(prop(c.object, "NAME"), nullptr) << c.className;
        EXPECT_EQ(prop(c.object, "NAME")->string(), c.name);
        ASSERT_NE(prop(c.object, c.idKey), nullptr) << c.className;
        EXPECT_EQ(prop(c.object, c.idKey)->asNumber(), c.id);
    }

    // Every VM counts from 1.
    auto other = emptyVM();
    // The first VM has already given out five ids; a counter shared between VMs would make this
    // one 6.
    Value first = callBuiltin(*other, "FWFORMBROWSE", {str("B")}).value();
    EXPECT_EQ(prop(first, "_BROWSEID")->asNumber(), 1);
}

// The count is looked at before the block. With a count below 1 a text in the block's place goes
// unnoticed, and 0.9 also counts as nothing to run; with a count of 1 the same text is refused.
TEST(FormRecords, FitRunsNothingForNoCountAndRefusesANonBlock) {
    auto vm = emptyVM();
    for (std::vector<Value> args : {std::vector<Value>{}, {str("x")}, {str("x"), num(0)}, {str("x"), num(-5)},
                                    {str("x"), num(0.9)}}) {
        auto result = callBuiltin(*vm, "FIT", args);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result->isNil());
    }
    auto refused = callBuiltin(*vm, "FIT", {str("x"), num(1)});
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(isLanguageError(refused.error()));  // ends the run
    EXPECT_EQ(refused.error().message(), "valor não é um bloco de código");
}

TEST(CompatBuiltins, BareObjectsHaveNoClassRecordAndNoProperties) {
    auto vm = emptyVM();
    for (auto [name, className] : {std::pair{"JSONOBJECT", "JsonObject"}, std::pair{"FWMBROWSE", "FWMBrowse"},
                                   std::pair{"FWFORMSTRUCT", "FWFormStruct"}}) {
        // The arguments have no effect: the object has no properties even though a number and an
        // alias are passed.
        auto made = callBuiltin(*vm, name, {num(1), str("SA1")});
        ASSERT_TRUE(made.ok() && made->isObject()) << name;
        EXPECT_EQ(made->asObject().className(), className);
        EXPECT_EQ(made->asObject().classDef, nullptr);
        EXPECT_EQ(made->asObject().propCount(), 0u);
        // A new object each time.
        EXPECT_FALSE(made->sameIdentity(callBuiltin(*vm, name, {}).value()));
    }
}

// The hex digits are those of the code point, not of its UTF-8 bytes: ç is stored as C3 A7 but
// written %E7. They are not cut or padded to a fixed width beyond two digits, so a NUL becomes %00
// and an emoji takes five digits. Invalid input gives one %FFFD for each bad byte, so a three-byte
// surrogate gives three.
TEST(CompatBuiltins, HttpEncodeWritesCodePointsAndReplacesInvalidBytes) {
    auto vm = emptyVM();
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Literals such as "\xFF" "a" are split because a hex escape would otherwise take the a as
    // another digit. The NUL case passes its length of 3, since the constructor without a length
    // would stop at the NUL.
    const std::vector<Case> cases = {
        {"a b&c", "a%20b%26c"},
        {"\xC3\xA7", "%E7"},                // ç, two bytes, one code point
        {"\xF0\x9F\x98\x80", "%1F600"},     // outside the basic plane
        {"\xFF" "a", "%FFFDa"},             // never a lead byte
        {"\x80", "%FFFD"},                  // a stray continuation byte
        {"\xC3", "%FFFD"},                  // cut short at the end
        {"\xE2\x82" "a", "%FFFD%FFFDa"},    // cut short before an ASCII byte
        {"\xC0\xAF", "%FFFD%FFFD"},         // overlong
        {"\xED\xA0\x80", "%FFFD%FFFD%FFFD"},  // a surrogate
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const Case& c : cases) {
        auto encoded = callBuiltin(*vm, "FWHTTPENCODE", {str(c.text)});
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(encoded->string(), c.encoded) << c.text;
    }
}

TEST(CompatBuiltins, HelpLinesGoToStandardOutputOnly) {
    auto vm = emptyVM();
    std::string copied;
    // The writer records whatever the VM sends to its own output, so the test can show that these
    // lines do not pass through it.
    vm->setOutputWriter([&](std::string_view text) { copied.append(text); });
    ::testing::internal::CaptureStdout();
    // With no problem text the third argument, the help id, is printed; the extra fourth one does
    // not appear. The call with a single argument prints only the tag.
    ASSERT_TRUE(callBuiltin(*vm, "HELP", {str("a"), num(1), str("TOPIC"), str("extra")}).ok());
    ASSERT_TRUE(callBuiltin(*vm, "HELP", {str("a")}).ok());
    // The problem (5th) over the help id, and the solution (13th), a text or
    // the lines of an array.
    std::vector<Value> full(13);
    full[2] = str("TOPIC");
    full[4] = str("Problem.");
    // The lines are joined with a blank and the Nil is passed over, which gives "Do this." in the
    // expected text.
    full[12] = runtime::newArray({str("Do"), Value(), str("this.")});
    ASSERT_TRUE(callBuiltin(*vm, "HELP", full).ok());
    full[12] = str("");
    ASSERT_TRUE(callBuiltin(*vm, "HELP", full).ok());
    // A Nil that is passed is printed as Nil, whereas the call below with no argument prints only
    // its tag.
    ASSERT_TRUE(callBuiltin(*vm, "FWMSGRUN", {Value()}).ok());
    ASSERT_TRUE(callBuiltin(*vm, "FWMONITORMSG", {}).ok());
    // The lines go through a writer that can hold them back, so it is flushed before the capture
    // ends; otherwise they could be missing from the captured text.
    consoleWriter().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[HELP] TOPIC\n[HELP] \n[HELP] Problem.\n[HELP] Solução: Do this.\n[HELP] Problem.\n[MSGRUN] Nil\n"
              "[MONITOR] \n");
    // Neither the VM's collected output nor the writer set above may have received a line.
    EXPECT_EQ(vm->getOutput(), "");
    EXPECT_EQ(copied, "");
}

TEST(CompatBuiltins, MakeDirCreatesOneFolderAndReportsTheSystemCode) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    fs::path base = fs::temp_directory_path() / ("morlac-makedir-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id would make the first call answer
    // EEXIST instead of 0.
    fs::remove_all(base);
    auto vm = emptyVM();
    auto code = [&](const fs::path& path) { return callBuiltin(*vm, "MAKEDIR", {str(path.string())})->asNumber(); };
    EXPECT_EQ(code(base), 0);
    EXPECT_TRUE(fs::is_directory(base));
    // This relies on the folder made by the first call: the same path now gives the system's code
    // for an existing entry.
    EXPECT_EQ(code(base), EEXIST);
    EXPECT_EQ(code(base / "missing" / "child"), ENOENT);  // parents are not made
    // A missing argument is answered with a code like any other failure, and does not end the run.
    EXPECT_EQ(callBuiltin(*vm, "MAKEDIR", {})->asNumber(), ENOENT);
    fs::remove_all(base);
}

}  // namespace
}  // namespace morlac::vm::testing
