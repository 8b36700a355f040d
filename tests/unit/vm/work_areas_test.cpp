// DB_SELECT_AREA and the alias forms it brackets: which area the engine is
// asked for, and that the area left comes back, also when an error cuts the
// form short.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vm_assembler.h"

namespace morlac::vm::testing {
namespace {

using O = Opcode;
using compiler::kAreaEnter;
using compiler::kAreaLeave;
using compiler::kAreaSelect;

// An engine of one area at a time that logs what it is asked; a field
// reads as "AREA.FIELD".
class OneAreaEngine : public NullEngine {
public:
    support::Result<Value> fieldGet(std::string_view field) override {
        return runtime::newString(area + "." + std::string(field));
    }
    support::Status selectArea(std::string_view alias) override {
        if (alias == "BAD") return support::Error("no table BAD");
        log.push_back("select " + std::string(alias));
        area = alias;
        return {};
    }

    std::string area;
    std::vector<std::string> log;
};

// The same with areas side by side.
class AreasEngine final : public OneAreaEngine, public DBAreaSwitch {
public:
    support::Result<std::string> switchArea(std::string_view alias) override {
        if (alias == "BAD") return support::Error("no table BAD");
        log.push_back("switch " + std::string(alias));
        std::string left = area;
        area = alias;
        return left;
    }
    std::string areaAlias(int64_t number) override { return number == 2 ? "SA2" : ""; }
};

struct Outcome {
    RunResult result;
    std::string alias;  // the VM's current alias afterwards
    std::vector<std::string> log;
};

Outcome runWith(std::shared_ptr<OneAreaEngine> engine, compiler::Bytecode bc) {
    auto vm = makeVM(std::move(bc));
    vm->setDBEngine(engine);
    auto result = vm->run();
    Outcome out;
    out.result.ok = result.ok();
    if (!result.ok()) out.result.error = result.error().message();
    out.result.output = vm->getOutput();
    out.alias = vm->currentAlias();
    out.log = engine->log;
    return out;
}

using Log = std::vector<std::string>;

TEST(WorkAreas, AliasFormsSwitchAndComeBack) {
    Assembler a;
    a.emit(O::DB_SELECT_AREA, kAreaSelect, 0, "SB1");
    a.emit(O::DB_SELECT_AREA, kAreaEnter, 0, "SA1");
    a.emit(O::DB_FIELD_GET, 0, 0, "NAME");
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    // The current area, written otherwise, switches nothing.
    a.emit(O::DB_SELECT_AREA, kAreaEnter, 0, " sb1 ");
    a.emit(O::DB_FIELD_GET, 0, 0, "CODE");
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    // A computed alias: a text, or the number of an open area (no area
    // of that number: the current one).
    a.pushString("SC1");
    a.emit(O::DB_SELECT_AREA, kAreaEnter);
    a.emit(O::DB_FIELD_GET, 0, 0, "X");
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    a.pushNumber(1);
    a.emit(O::DB_SELECT_AREA, kAreaEnter);
    a.emit(O::DB_FIELD_GET, 0, 0, "Y");
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    a.pushNumber(2);
    a.emit(O::DB_SELECT_AREA, kAreaEnter);
    a.emit(O::DB_FIELD_GET, 0, 0, "Z");
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    a.callNative("OUT", 5);
    a.emit(O::HALT);

    Outcome areas = runWith(std::make_shared<AreasEngine>(), a.bc);
    ASSERT_TRUE(areas.result.ok) << areas.result.error;
    EXPECT_EQ(areas.result.output, "SA1.NAME SB1.CODE SC1.X SB1.Y SA2.Z\n");
    EXPECT_EQ(areas.log,
              (Log{"select SB1", "switch SA1", "switch SB1", "switch SC1", "switch SB1", "switch SA2", "switch SB1"}));
    EXPECT_EQ(areas.alias, "SB1");

    // An engine of one area selects, then selects the alias before again;
    // it has no numbers.
    Outcome one = runWith(std::make_shared<OneAreaEngine>(), a.bc);
    ASSERT_TRUE(one.result.ok) << one.result.error;
    EXPECT_EQ(one.result.output, "SA1.NAME SB1.CODE SC1.X SB1.Y SB1.Z\n");
    EXPECT_EQ(one.log, (Log{"select SB1", "select SA1", "select SB1", "select SC1", "select SB1"}));
}

TEST(WorkAreas, ACaughtErrorGivesTheAreaBackFirst) {
    // TRY F() CATCH: F opens SA1 and raises; the handler reads SB1.
    Assembler a;
    a.emit(O::DB_SELECT_AREA, kAreaSelect, 0, "SB1");
    const size_t handler = a.emit(O::TRY_BEGIN, 0, -1);
    a.emit(O::CALL_FUNC, 0, 0, "F");
    a.emit(O::POP);
    a.emit(O::TRY_END);
    const size_t over = a.emit(O::JUMP);
    a.patch(handler, a.here());
    a.emit(O::DB_FIELD_GET, 0, 0, "NAME");
    a.callNative("OUT", 1);
    a.patch(over, a.here());
    a.emit(O::HALT);
    a.function("F", {}, 0);
    a.emit(O::DB_SELECT_AREA, kAreaEnter, 0, "SA1");
    a.pushString("boom");
    a.callNative("RAISE", 1);
    a.emit(O::DB_SELECT_AREA, kAreaLeave);
    a.emit(O::RETURN_VALUE);
    Outcome out = runWith(std::make_shared<AreasEngine>(), a.bc);
    ASSERT_TRUE(out.result.ok) << out.result.error;
    EXPECT_EQ(out.result.output, "SB1.NAME\n");
    EXPECT_EQ(out.log, (Log{"select SB1", "switch SA1", "switch SB1"}));
}

TEST(WorkAreas, ARunThatFailsLeavesTheAreasAsTheyWere) {
    for (const char* alias : {"SA1", "BAD"}) {
        Assembler a;
        a.emit(O::DB_SELECT_AREA, kAreaSelect, 0, "SB1");
        a.emit(O::DB_SELECT_AREA, kAreaEnter, 0, alias);
        a.pushString("stop");
        a.callNative("FAIL", 1);
        a.emit(O::DB_SELECT_AREA, kAreaLeave);
        a.emit(O::HALT);
        Outcome out = runWith(std::make_shared<AreasEngine>(), a.bc);
        ASSERT_FALSE(out.result.ok);
        EXPECT_EQ(out.alias, "SB1");
        if (std::string(alias) == "BAD") {
            // A refused switch is the instruction's error; nothing changed.
            EXPECT_EQ(out.result.error, "no table BAD");
            EXPECT_EQ(out.log, (Log{"select SB1"}));
        } else {
            EXPECT_EQ(out.result.error, "stop");
            EXPECT_EQ(out.log, (Log{"select SB1", "switch SA1", "switch SB1"}));
        }
    }
}

// An engine that counts its ticks and the waits it is told of, and the
// threads they come from; the field TICKS reads the count of ticks (2 once
// ten seconds have passed, so that a run without ticks ends).
class TickedEngine final : public OneAreaEngine {
public:
    support::Result<Value> fieldGet(std::string_view field) override {
        if (field != "TICKS") return OneAreaEngine::fieldGet(field);
        return Value::number(std::chrono::steady_clock::now() < deadline ? double(ticks) : 2);
    }
    void tick() override {
        ++ticks;
        if (std::this_thread::get_id() != owner) ++foreign;
    }
    void waiting() override {
        ++waits;
        if (std::this_thread::get_id() != owner) ++foreign;
    }

    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::thread::id owner = std::this_thread::get_id();
    int ticks = 0;
    int waits = 0;
    int foreign = 0;
};

TEST(WorkAreas, TheEngineIsTickedOnItsOwnThreadWhileTheProgramRunsAndToldBeforeItWaits) {
    // While FIELD->TICKS < 2: a loop that only computes between its reads.
    Assembler a;
    a.emit(O::DB_SELECT_AREA, kAreaSelect, 0, "SB1");
    const size_t top = a.here();
    a.emit(O::DB_FIELD_GET, 0, 0, "TICKS");
    a.pushNumber(2);
    a.emit(O::LT);
    const size_t done = a.emit(O::JUMP_IF_FALSE);
    a.emit(O::JUMP, int64_t(top));
    a.patch(done, a.here());
    a.emit(O::HALT);
    auto engine = std::make_shared<TickedEngine>();
    auto vm = makeVM(a.bc);
    vm->setDBEngine(engine);
    auto result = vm->run();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_GE(engine->ticks, 2);
    EXPECT_EQ(engine->waits, 0);
    // A sleep tells the engine first.
    EXPECT_TRUE(vm->sleepUnlessStopped(std::chrono::milliseconds(1)));
    EXPECT_EQ(engine->waits, 1);
    EXPECT_EQ(engine->foreign, 0);
}

}  // namespace
}  // namespace morlac::vm::testing
