// One LLM object used from several threads at once (as jobs sharing it
// would): its methods take turns, so every call succeeds and the context is
// never torn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gguf_builder.h"
#include "ml/families.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::ml::testing {
namespace {

// Writes a small model with a shell command, loads it into a single object through NEW, then lets
// four threads call GENERATE and TOKENIZE on that object for five rounds each. Every thread brings
// its own VM and argument values, so the model object is the runtime value they contend for.
// Failed calls are added to an atomic counter, which the main thread reads after joining. CLOSE
// comes last.
TEST(LlmClass, OneObjectFromManyThreads) {
    std::string path = tempPath("model.gguf");
    std::string command = std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_LLM_FIXTURE + " model '" + path +
                          "' --seed 4 --ctx 1024";
    ASSERT_EQ(std::system(command.c_str()), 0);

    vm::NativeTable table;
    registerLlmClass(table);
    const vm::BuiltinClass* llm = table.findClass("LLM");
    ASSERT_TRUE(llm);
    runtime::Value object = llm->newObject();
    auto machine = vm::testing::emptyVM();
    runtime::Value pathValue = runtime::newString(path);
    ASSERT_TRUE(llm->method("NEW")(*machine, object, {&pathValue, 1}).ok());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto own = vm::testing::emptyVM();
            std::vector<runtime::Value> args{runtime::newString(t % 2 ? "the fox" : "hello"), runtime::newNumber(5)};
            for (int round = 0; round < 5; ++round) {
                auto text = llm->method("GENERATE")(*own, object, args);
                if (!text.ok()) ++failures;
                // The span covers the first argument alone, so TOKENIZE gets the text without the
                // number 5.
                auto ids = llm->method("TOKENIZE")(*own, object, {args.data(), 1});
                if (!ids.ok()) ++failures;
            }
        });
    }
    // Joining first keeps CLOSE from overlapping a running call.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(llm->method("CLOSE")(*machine, object, {}).ok());
}

}  // namespace
}  // namespace morlac::ml::testing
