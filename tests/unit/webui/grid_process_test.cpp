// FWGridProcess's bound on grid workers running at once, measured inside
// the grid function by the test family TEST_GRID_WORK.
#include <gtest/gtest.h>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/vm.h"
#include "webui_test_hooks.h"

namespace morlac::webui {
namespace {

class GridBoundTest : public morlac::testing::TempDirTest {
protected:
    // The thread count and item count are pasted into the program's source, so each call compiles
    // a program of its own. It activates the grid twice, which makes 2 * items calls of the work
    // function.
    std::string run(int threads, int items) {
        std::string program = R"(
User Function Main()
    Local oGrid
    oGrid := FWGridProcess():New("R", "T", "D", {|| Itens(oGrid)}, "P", "U_Work", .F.)
    oGrid:SetThreadGrid()" + std::to_string(threads) + R"()
    oGrid:Activate()
    // The bound was fixed by the first ACTIVATE.
    oGrid:SetThreadGrid(50)
    oGrid:Activate()
    ConOut("fim " + cValToChar(oGrid:IsFinished()))
Return

Static Function Itens(oGrid)
    Local i
    For i := 1 To )" + std::to_string(items) + R"(
        oGrid:CallExecute(i)
    Next
Return

User Function Work(n)
    TEST_GRID_WORK()
Return
)";
        auto bytecode = compiler::loadAndCompile(writeFile("grid.prw", program), {});
        EXPECT_TRUE(bytecode.ok()) << (bytecode.ok() ? "" : bytecode.error().message());
        auto machine = vm::newVM(std::move(bytecode).value());
        // The peak is shared by the whole process and only ever rises, so without this reset the
        // value of an earlier run would hide a lower one.
        testing::mostRunning = 0;
        auto result = machine->run();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
        return machine->getOutput();
    }
};

TEST_F(GridBoundTest, AtMostTheThreadCountRunAtOnce) {
    for (int threads : {1, 2, 3}) {
        // Eight items exceed every bound tried, and each call sleeps, so workers overlap and the
        // peak reaches the bound exactly. Were the later 50 honoured, the second activation could
        // go beyond it.
        EXPECT_EQ(run(threads, 8), "fim .T.\n");
        EXPECT_EQ(testing::mostRunning.load(), threads) << threads;
        EXPECT_EQ(testing::running.load(), 0);
    }
}

}  // namespace
}  // namespace morlac::webui
