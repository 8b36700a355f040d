// The code-block built-ins: EVAL, AEVAL, DBEVAL and GETCBSOURCE.
//
// Every block runs on the calling VM (VM::callBlockSync), so it sees the
// caller's PRIVATE and PUBLIC variables, work areas and output. AEVAL and
// DBEVAL pass a block's error on as it is, so a language error the block does
// not catch itself reaches the program's TRY/CATCH; EVAL ends the run with it.
#include <algorithm>
#include <string>
#include <vector>

#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// An optional argument counts as given when it is present and not Nil.
bool given(Args args, size_t i) { return i < args.size() && !args[i].isNil(); }

// EVAL(block, value): the block's value for exactly one argument, a
// variable passed by reference handed on as one. The code generator turns a
// written Eval(...) into its own instruction, so this is reached only
// through a name computed at run time.
Answer eval(VM& vm, Args args) {
    Value block = getArg(args, 0);
    if (!block.isBlock()) return support::Error("Eval: primeiro argumento deve ser um bloco de código");
    Value argument[1] = {passedArg(vm, args, 1)};
    support::Result<Value> result = vm.callBlockSync(block, argument);
    if (!result.ok()) return support::Error("Eval: erro ao executar bloco: " + result.error().message());
    return std::move(result).value();
}

// AEVAL(array, block, start, count): calls block(element, position) for each
// position of the range, in order, and answers the array itself.
Answer aEval(VM& vm, Args args) {
    Value array = getArg(args, 0);
    if (!array.isArray()) return support::Error("AEval: primeiro argumento deve ser um array");
    Value block = getArg(args, 1);
    if (!block.isBlock()) return support::Error("AEval: segundo argumento deve ser um bloco de código");

    const int64_t length = int64_t(array.asArray().size());
    int64_t start = given(args, 2) ? wholeNumber(args[2]) : 1;
    if (start <= 0) start = 1;
    if (start > length) return array;
    const int64_t remaining = length - start + 1;
    int64_t count = given(args, 3) ? wholeNumber(args[3]) : remaining;
    if (count < 0) count = 0;
    // The range is fixed by the length at the start of the call: elements a
    // block appends are not visited. One that shortens the array ends the
    // walk at the new length.
    const int64_t last = start - 1 + std::min(count, remaining);

    if (last < start) return array;
    // The answers are dropped.
    MORLAC_TRY(vm.evalElements(block, array, start, last, false));
    return array;
}

// A condition of DBEVAL passes when it is not a block, or when its value is
// true. A failing condition passes its error on.
support::Result<bool> conditionPasses(VM& vm, const Value& condition) {
    if (!condition.isBlock()) return true;
    Value value = MORLAC_TRY(vm.callBlockSync(condition, {}));
    return value.isTruthy();
}

// DBEVAL(block, for, while, next, record, rest): evaluates the block for the
// records of the current work area that pass both conditions. Without a
// work-area engine it does nothing.
Answer dbEval(VM& vm, Args args) {
    Value action = getArg(args, 0);
    if (!action.isBlock()) return support::Error("DBEval: primeiro argumento deve ser um bloco de código");
    DBEngine* engine = vm.dbEngine();
    if (!engine) return Value();

    Value forCondition = getArg(args, 1);
    Value whileCondition = getArg(args, 2);
    const int64_t next = given(args, 3) ? wholeNumber(args[3]) : 0;
    const int64_t record = given(args, 4) ? wholeNumber(args[4]) : 0;
    const bool rest = given(args, 5) && args[5].isTruthy();

    auto passes = [&]() -> support::Result<bool> {
        if (!MORLAC_TRY(conditionPasses(vm, forCondition))) return false;
        return conditionPasses(vm, whileCondition);
    };

    if (record > 0) {
        // NOTE: only the first record is ever looked at: the block runs once
        // when that record carries the number asked for.
        (void)engine->goTop();
        if (engine->recNo() != record || engine->eof()) return Value();
        if (!MORLAC_TRY(passes())) return Value();
        MORLAC_TRY(vm.callBlockSync(action, {}));
        return Value();
    }

    if (!rest) (void)engine->goTop();
    int64_t processed = 0;
    while (!engine->eof() && (next <= 0 || processed < next)) {
        // NOTE: a while-condition that does not hold skips its record; it
        // does not end the walk.
        if (MORLAC_TRY(passes())) {
            MORLAC_TRY(vm.callBlockSync(action, {}));
            ++processed;
        }
        // An engine that cannot move would keep the cursor here for ever.
        if (!engine->skip(1).ok()) break;
    }
    return Value();
}

// GETCBSOURCE(block): the name of the block's hidden compiled function (such
// as __codeblock_0), not its source text.
Answer getCbSource(VM&, Args args) {
    const Value& block = getArg(args, 0);
    if (!block.isBlock()) return support::Error("GetCbSource: argumento deve ser um bloco de código");
    return runtime::newString(block.asBlock().funcName);
}

}  // namespace

constexpr NativeEntry kCodeBlockEntries[] = {
    {"AEVAL", aEval},
    {"DBEVAL", dbEval},
    {"EVAL", eval},
    {"GETCBSOURCE", getCbSource},
};

constinit const NativeFamily kCodeBlockFamily{"lib/code_blocks.cpp", kCodeBlockEntries};

}  // namespace morlac::lib
