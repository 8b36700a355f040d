// The dialog exchange: the request's rows and buttons, the answer's reading
// and conversion, and whole programs whose dialogs a scripted screen answers.
#include <gtest/gtest.h>

#include <deque>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/vm.h"
#include "webui/dialog_exchange.h"

namespace morlac::webui {
namespace {

using runtime::Value;

// Only kind, place and text are set here. A test that needs a name, value, picture or width
// assigns it afterwards, and fields left alone do not appear in the expected JSON.
DialogControl control(std::string kind, double y, double x, std::string text = "") {
    DialogControl c;
    c.kind = std::move(kind);
    c.y = y;
    c.x = x;
    c.text = std::move(text);
    return c;
}

TEST(DialogRequest, RowsOpenPastEightAndButtonsKeepTheirOrder) {
    DialogState dialog;
    dialog.title = "T<";
    // The two controls at y 10 share a row; 20 and 35 each lie more than 8 past the one before, so
    // each opens a new row. Buttons stay out of the rows whatever their y (0 and 99 here) and are
    // numbered 0 and 1 in the order listed, the number an answer sends back to pick one.
    dialog.controls = {control("say", 10, 5, "a"), control("button", 0, 90, "B0"), control("get", 10, 40),
                       control("say", 20, 5, "b"), control("button", 99, 0, "B1"), control("get", 35, 5)};
    dialog.controls[2].name = "cX";
    dialog.controls[2].value = "v";
    dialog.controls[2].picture = "@!";
    dialog.controls[2].width = 60;
    EXPECT_EQ(buildDialogRequest(dialog),
              R"({"title":"T\u003c","rows":[)"
              R"([{"kind":"say","x":5,"y":10,"text":"a","index":0},)"
              R"({"kind":"get","x":40,"y":10,"name":"cX","value":"v","picture":"@!","width":60,"index":0}],)"
              R"([{"kind":"say","x":5,"y":20,"text":"b","index":0}],)"
              R"([{"kind":"get","x":5,"y":35,"index":0}]],)"
              R"("buttons":[{"kind":"button","x":90,"y":0,"text":"B0","index":0},)"
              R"({"kind":"button","x":0,"y":99,"text":"B1","index":1}]})");

    // Steps of exactly 8 stay in one row; equal rows sort by column, equal
    // places keep their order.
    dialog.controls = {control("say", 24, 0, "d"), control("say", 8, 0, "b"), control("say", 0, 0, "a"),
                       control("say", 16, 0, "c"), control("say", 16, 0, "c2")};
    // Listed as d, b, a, c, c2, the controls must come out with a first, and c before c2 because
    // both sit at y 16, x 0 and were listed that way round.
    std::string request = buildDialogRequest(dialog);
    EXPECT_NE(request.find(R"("rows":[[{"kind":"say","x":0,"y":0,"text":"a")"), std::string::npos) << request;
    EXPECT_NE(request.find(R"("text":"c","index":0},{"kind":"say","x":0,"y":16,"text":"c2")"), std::string::npos);
    EXPECT_EQ(request.find("]],[["), std::string::npos) << request;

    dialog.controls.clear();
    // Without controls both arrays are still written, empty, and the title set above remains.
    EXPECT_EQ(buildDialogRequest(dialog), R"({"title":"T\u003c","rows":[],"buttons":[]})");
}

TEST(DialogAnswer, ReadsOnlyRecordsOfTheRightShape) {
    // The unknown member "other" is skipped even though it holds an array, while an empty string
    // in data is a valid value.
    auto answer = decodeDialogAnswer(R"({"action":"button","index":1,"data":{"cA":"x","cB":""},"other":[1]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->action, "button");
    EXPECT_EQ(answer->index, 1);
    EXPECT_EQ(answer->data.at("cA"), "x");
    // One fault per text: nothing at all, no JSON, a fractional index, an index as a string, a
    // number inside data, an array at the top, and text after a complete record. Any of them
    // rejects the whole answer rather than just the faulty member.
    for (const char* bad : {"", "nada", R"({"index":1.5})", R"({"index":"1"})", R"({"data":{"a":1}})", "[1]",
                            R"({"action":"close"} x)"})
        EXPECT_FALSE(decodeDialogAnswer(bad)) << bad;
}

TEST(DialogAnswer, ConvertsToTheEditedType) {
    struct Case {
        const char* text;
        const char* type;
        std::string shown;  // the value's text and type letter
    };
    // A lone comma is the decimal mark, and where both marks occur the later one is: "1.234,5" and
    // "1,234.5" both give 1234.5. Text that is no number becomes 0, and an impossible date such as
    // 31/02/2024 becomes the empty date. Logical words depend on case, so "TRUE" is false but
    // "true" is true. Character text keeps its blanks.
    const Case cases[] = {
        {"12,5", "N", "12.5 N"},        {" 12.5 ", "N", "12.5 N"},      {"1.234,5", "N", "1234.5 N"},
        {"1,234.5", "N", "1234.5 N"},   {"-3", "N", "-3 N"},            {"abc", "N", "0 N"},
        {"", "N", "0 N"},               {"TRUE", "L", ".F. L"},         {"true", "L", ".T. L"},
        {".t.", "L", ".T. L"},          {"sim", "L", ".F. L"},          {"25/12/2024", "D", "25/12/2024 D"},
        {"2024-12-25", "D", "25/12/2024 D"}, {"1/2/2024", "D", "01/02/2024 D"}, {"31/02/2024", "D", "  /  /     D"},
        {"", "D", "  /  /     D"},      {" texto ", "C", " texto  C"},
    };
    for (const Case& c : cases) {
        Value v = convertDialogValue(c.text, c.type);
        // The type letter is compared too, so a value that merely prints alike but has the wrong
        // type fails.
        EXPECT_EQ(v.string() + " " + std::string(runtime::valType(v)), c.shown) << c.text << " as " << c.type;
    }
}

// A screen that answers every dialog with the next scripted answer and
// keeps the requests.
struct DialogScreen final : vm::UIProvider, vm::DialogUI {
    std::deque<std::string> answers;
    std::vector<std::string> requests;
    support::Result<std::string> dialog(std::string_view request) override {
        // The view is copied into a string, so the tests can read the request after the program
        // has ended.
        requests.emplace_back(request);
        // Once the script is used up the answer is an empty record, which names no button and
        // carries no data. The tests script one answer per run, so the program's second dialog
        // gets this one.
        std::string next = answers.empty() ? std::string("{}") : answers.front();
        if (!answers.empty()) answers.pop_front();
        return next;
    }
    std::string inputText(std::string_view, std::string_view def, bool) override { return std::string(def); }
    int64_t menu(const std::vector<std::string>&, std::string_view) override { return 0; }
    void msgAlert(std::string_view, std::string_view) override {}
    void msgInfo(std::string_view, std::string_view) override {}
    void msgStop(std::string_view, std::string_view) override {}
    bool msgYesNo(std::string_view, std::string_view) override { return false; }
};

// The GETs cover a character, a numeric, a date and a logical local, plus an expression that has
// no variable to write to. cSeen tells which blocks ran: ON INIT appends "init;", while a button
// assigns and so replaces it.
constexpr const char* kProgram = R"(
User Function Main()
    Local oDlg
    Local cNome := "Ana   "
    Local nQtd := 1
    Local dData := CToD("01/02/2024")
    Local lOk := .F.
    Local cSeen := ""
    DEFINE MSDIALOG oDlg TITLE "Ficha" FROM 0, 0 TO 10, 10 PIXEL
    @ 1, 1 GET cNome SIZE 50, 10 OF oDlg
    @ 2, 1 GET nQtd OF oDlg
    @ 3, 1 GET dData OF oDlg
    @ 4, 1 GET lOk OF oDlg
    @ 5, 1 GET cNome + "x" OF oDlg
    @ 9, 1 BUTTON "Um" ACTION (cSeen := "um:" + cNome) OF oDlg
    @ 9, 9 BUTTON "Dois" ACTION (cSeen := "dois:" + cValToChar(nQtd)) OF oDlg
    ACTIVATE MSDIALOG oDlg ON INIT (cSeen += "init;")
    ConOut(cNome + "|" + cValToChar(nQtd) + "|" + ValType(dData) + DToC(dData) + "|" + cValToChar(lOk) + "|" + cSeen)
    Pedaco()
Return

// ON INIT written bare runs when ACTIVATE's arguments are evaluated; a
// block runs on a worker VM and changes what it captured.
Static Function Pedaco()
    Local cInit := "antes"
    MsDialog():New()
    @ 1, 1 SAY "sem GET" OF oDlg
    ACTIVATE MSDIALOG Nil ON INIT {|| cInit := "bloco"}
    ConOut("pedaco " + cInit)
Return
)";

class DialogProgramTest : public morlac::testing::TempDirTest {
protected:
    std::string run(std::deque<std::string> answers) {
        auto bytecode = compiler::loadAndCompile(writeFile("dialog.prw", kProgram), {});
        EXPECT_TRUE(bytecode.ok()) << (bytecode.ok() ? "" : bytecode.error().message());
        auto machine = vm::newVM(std::move(bytecode).value(), true);
        // Each run gets a new screen, so screen_ holds the requests of the latest run only. The
        // fixture shares ownership, which keeps them readable after the machine is gone.
        screen_ = std::make_shared<DialogScreen>();
        screen_->answers = std::move(answers);
        machine->setUIProvider(screen_);
        auto result = machine->run();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
        return machine->getOutput();
    }
    std::shared_ptr<DialogScreen> screen_;
};

TEST_F(DialogProgramTest, ButtonAnswerWritesTheLocalsThenRunsTheButton) {
    // Index 1 picks "Dois". The keys "" and "nada" match no named GET and must change nothing, not
    // even through the nameless expression GET.
    std::string out = run({R"({"action":"button","index":1,"data":{"cNome":"Bia","nQtd":"7,25","dData":"2025-03-04",)"
                           R"("lOk":".t.","":"expr","nada":"x"}})"});
    // "dois:7.25" proves the order: the action already sees the number converted from "7,25", not
    // the initial 1.
    EXPECT_EQ(out, "Bia|7.25|D04/03/2025|.T.|dois:7.25\npedaco bloco\n");
    ASSERT_EQ(screen_->requests.size(), 2u);
    // Values as text without trailing blanks; the expression GET has no name.
    EXPECT_NE(screen_->requests[0].find(R"({"kind":"get","x":1,"y":1,"name":"cNome","value":"Ana","width":50,"index":0})"),
              std::string::npos)
        << screen_->requests[0];
    EXPECT_NE(screen_->requests[0].find(R"({"kind":"get","x":1,"y":3,"name":"dData","value":"01/02/2024","index":0})"),
              std::string::npos);
    // Only trailing blanks are cut; those between "Ana" and "x" stay.
    EXPECT_NE(screen_->requests[0].find(R"({"kind":"get","x":1,"y":5,"value":"Ana   x","index":0})"), std::string::npos);
    EXPECT_EQ(screen_->requests[1], R"({"title":"Nil","rows":[[{"kind":"say","x":1,"y":1,"text":"sem GET","index":0}]],"buttons":[]})");
}

TEST_F(DialogProgramTest, CloseWritesBackAndRunsNoButtonAndBadAnswersWriteNothing) {
    // The name is written back, but cSeen still holds just "init;", so no action ran.
    EXPECT_EQ(run({R"({"action":"close","index":-1,"data":{"cNome":"Zé"}})"}),
              "Zé|1|D01/02/2024|.F.|init;\npedaco bloco\n");
    // The number in data makes the answer unreadable, so button 0 does not run either, though its
    // index is valid.
    EXPECT_EQ(run({R"({"action":"button","index":0,"data":{"cNome":5}})"}),
              "Ana   |1|D01/02/2024|.F.|init;\npedaco bloco\n");
    // An answer without data still runs its button. The local keeps its trailing blanks, as the
    // trimming affects only the text sent to the page.
    EXPECT_EQ(run({R"({"action":"button","index":0})"}), "Ana   |1|D01/02/2024|.F.|um:Ana   \npedaco bloco\n");
}

}  // namespace
}  // namespace morlac::webui
