// Syntax tree: debug texts and node storage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/ast.h"

namespace morlac::ast {
namespace {

TEST(AstText, PositionText) {
    Position p{"a.prw", 3, 7};
    EXPECT_EQ(p.string(), "a.prw:3:7");
}

TEST(AstText, DebugTextsOfNodes) {
    Program prog;
    Position at{"a.prw", 1, 1};
    // Each call makes a new node, so two calls with the same name give two separate Idents. The
    // shared target further down is therefore kept in a variable.
    auto ident = [&](std::string_view name) {
        auto* i = prog.make<Ident>(at);
        i->name = name;
        return i;
    };
    auto binary = [&](std::string_view op, Expression* l, Expression* r) {
        auto* b = prog.make<BinaryOp>(at);
        b->op = op;
        b->left = l;
        b->right = r;
        return b;
    };
    // Each BinaryOp adds its own parentheses, so the nesting shows without precedence rules: the
    // inner node gives (b * c), the outer one wraps it.
    Expression* sum = binary("+", ident("a"), binary("*", ident("b"), ident("c")));
    EXPECT_EQ(sum->string(), "(a + (b * c))");

    auto* notX = prog.make<UnaryOp>(at);
    notX->op = ".Not.";
    notX->operand = ident("x");
    EXPECT_EQ(notX->string(), "(.Not.x)");

    auto* call = prog.make<MethodCall>(at);
    call->object = ident("oDlg");
    call->method = "Show";
    EXPECT_EQ(call->string(), "oDlg:Show(...)");

    auto* num = prog.make<NumberLit>(at);
    num->value = 1e21;
    // str is spelled unlike the expected 1e+21, which shows that the text is formatted from value
    // and not copied from str.
    num->str = "1e21";
    EXPECT_EQ(num->string(), "1e+21");

    auto* str = prog.make<StringLit>(at);
    str->value = "say \"hi\"\n";
    EXPECT_EQ(str->string(), R"("say \"hi\"\n")");

    auto* field = prog.make<FieldAccess>(at);
    field->alias = "SA1";
    field->field = "A1_COD";
    EXPECT_EQ(field->string(), "SA1->A1_COD");

    auto* block = prog.make<CodeBlock>(at);
    EXPECT_EQ(block->string(), "{|| ... }");
    EXPECT_TRUE(block->params.empty() && block->body.empty());

    // A lowered compound assignment: ":=" and a BinaryOp over the shared target.
    auto* target = ident("n");
    auto* assign = prog.make<AssignStmt>(at);
    assign->target = target;
    assign->op = ":=";
    assign->value = binary("+", target, ident("k"));
    // For this statement string() gives only the kind; target, operator and value appear through
    // dump().
    EXPECT_EQ(assign->string(), "Assign");
    EXPECT_EQ(dump(assign), "n := (n + k)");

    auto* self = prog.make<SelfRef>(at);
    EXPECT_EQ(self->string(), "::");
    auto* json = prog.make<JsonLit>(at);
    EXPECT_EQ(json->string(), "{json}");
    auto* named = prog.make<NamedParam>(at);
    named->name = "x";
    named->value = ident("y");
    EXPECT_EQ(named->string(), "x=y");
}

TEST(AstStorage, KindTagsAndCheckedCasts) {
    Program prog;
    Expression* e = prog.make<Ident>({});
    EXPECT_NE(as<Ident>(e), nullptr);
    EXPECT_EQ(as<CallExpr>(e), nullptr);
    // Null is valid input to the cast and comes back as null, so an optional child needs no test
    // beforehand.
    EXPECT_EQ(as<Ident>(static_cast<Expression*>(nullptr)), nullptr);
    Statement* s = prog.make<ExitStmt>({});
    EXPECT_EQ(s->kind, StmtKind::Exit);
    EXPECT_NE(as<ExitStmt>(s), nullptr);
}

TEST(AstStorage, ManyNodesAndInternedTexts) {
    Program prog;
    std::vector<std::string_view> views;
    for (int i = 0; i < 100000; ++i) {
        auto* call = prog.make<CallExpr>({});
        // The string given to intern is a temporary that dies with this statement, so the name
        // can't depend on its buffer.
        call->name = prog.intern("F" + std::to_string(i));
        call->args.push_back(prog.make<NilLit>({}));
        if (i % 1000 == 0) views.push_back(call->name);
    }
    // views[k] was taken at i = k * 1000, so views[99] must read F99000. Comparing only after all
    // 100000 nodes exist catches storage that moves or frees earlier texts as it grows.
    for (size_t k = 0; k < views.size(); ++k) EXPECT_EQ(views[k], "F" + std::to_string(k * 1000));
}

}  // namespace
}  // namespace morlac::ast
