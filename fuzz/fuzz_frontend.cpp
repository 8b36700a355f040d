// Fuzz target: any bytes through the preprocessor, the lexer and the parser
// must end in a syntax tree or one error, never a crash, a hang or unbounded
// memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "preprocessor/preprocessor.h"
#include "support/large_stack.h"

namespace {

void parseTokens(morlac::support::Result<std::vector<morlac::lexer::Token>> tokens) {
    if (!tokens.ok()) return;
    morlac::lexer::dropLayoutTokens(*tokens);
    auto program = morlac::parser::parse(std::move(tokens).value(), "fuzz.prw");
    (void)program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The driver runs the front end on a large stack; so does the fuzzer.
    morlac::support::runWithLargeStack([&] {
        parseTokens(morlac::lexer::tokenize(text, "fuzz.prw"));

        morlac::preprocessor::Preprocessor pp;
        auto out = pp.processFile(text, "fuzz.prw");
        if (out.ok()) parseTokens(morlac::lexer::tokenize(out->text, "fuzz.prw", &out->lineMap));
    });
    return 0;
}
