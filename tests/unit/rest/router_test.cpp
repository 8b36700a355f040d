// The REST router: pattern reading, matching by specificity, 405 methods and
// the sets of patterns it refuses.
#include "rest/router.h"

#include <gtest/gtest.h>

namespace morlac::rest {
namespace {

// The checks are EXPECT because gtest's ASSERT needs a function returning void. A pattern that
// fails to parse is still dereferenced below, so callers must pass valid ones.
Router routerOf(std::initializer_list<std::pair<const char*, const char*>> routes) {
    Router router;
    for (const auto& [method, path] : routes) {
        auto pattern = parsePattern(method, path);
        EXPECT_TRUE(pattern.ok()) << path;
        auto added = router.add(std::move(*pattern));
        // gtest evaluates the streamed message only on failure, so error() is not asked of a
        // successful add.
        EXPECT_TRUE(added.ok()) << added.error().message();
    }
    return router;
}

// "METHOD path" of the pattern a request reaches, or "404" / "405 <allow>".
std::string route(const Router& router, std::string_view method, std::string_view path) {
    Match match;
    std::vector<std::string> allowed;
    // A failed match fills `allowed` when the path fits a pattern under another method; an empty
    // list means that no pattern has the path.
    if (!router.match(method, path, match, &allowed)) {
        if (allowed.empty()) return "404";
        std::string text = "405";
        for (const auto& m : allowed) text += " " + m;
        return text;
    }
    // A pattern for any method has an empty method, so its text starts with a blank, as in " /".
    const Pattern& p = router.patterns()[match.index];
    std::string text = p.method + " " + p.path;
    for (const auto& [name, value] : match.values) text += " " + name + "=" + value;
    return text;
}

TEST(Router, MostSpecificPatternWins) {
    // /a/{x} is added before /a/b to show that order doesn't decide.
    Router r = routerOf({{"GET", "/a/{x}"}, {"GET", "/a/b"}, {"", "/"}, {"GET", "/files/{path...}"},
                         {"POST", "/pedidos/{id}"}, {"GET", "/end/{$}"}, {"GET", "/dir/"}});
    EXPECT_EQ(route(r, "GET", "/a/b"), "GET /a/b");
    EXPECT_EQ(route(r, "GET", "/a/c%20d"), "GET /a/{x} x=c d");
    EXPECT_EQ(route(r, "HEAD", "/a/c"), "GET /a/{x} x=c");
    // The last wildcard takes the rest of the path with its closing slash, and %2F is decoded to a
    // slash in the value.
    EXPECT_EQ(route(r, "GET", "/files/x/y%2Fz/"), "GET /files/{path...} path=x/y/z/");
    // {$} fits just the path ending in that slash, whereas /dir/ also takes whatever lies below
    // it.
    EXPECT_EQ(route(r, "GET", "/end/"), "GET /end/{$}");
    EXPECT_EQ(route(r, "GET", "/dir/deep/er"), "GET /dir/");
    EXPECT_EQ(route(r, "GET", "/dir/"), "GET /dir/");
    // The catch-all answers what nothing else does, any method.
    EXPECT_EQ(route(r, "DELETE", "/end/x"), " /");
    // Only POST is registered for this path, but "/" accepts any method, so the request goes there
    // instead of ending in a 405.
    EXPECT_EQ(route(r, "PUT", "/pedidos/1"), " /");
}

TEST(Router, UnmatchedPathsAnswer404Or405) {
    Router r = routerOf({{"POST", "/pedidos/{id}"}, {"GET", "/pedidos/{id}"}, {"DELETE", "/x"}});
    // The methods come sorted, not in the order added, and GET brings HEAD with it.
    EXPECT_EQ(route(r, "PUT", "/pedidos/1"), "405 GET HEAD POST");
    EXPECT_EQ(route(r, "GET", "/x"), "405 DELETE");
    EXPECT_EQ(route(r, "GET", "/pedidos"), "404");
    EXPECT_EQ(route(r, "GET", "/pedidos/"), "404");  // one wildcard never matches a trailing slash
    EXPECT_EQ(route(r, "GET", "/nada"), "404");
}

TEST(Router, RefusesSetsThatCannotBeServed) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> routes;
    };
    // In the first set, /a/b fits both patterns and neither is narrower. In the last, GET /a fits
    // both: one wins by its method, the other by its path.
    const Case refused[] = {
        {{{"GET", "/a/{x}"}, {"GET", "/{y}/b"}}},      // overlap, neither more specific
        {{{"GET", "/a/{x}"}, {"GET", "/a/{y}"}}},      // the same requests
        {{{"GET", "/_routes"}, {"GET", "/_routes"}}},  // a program route beside the built-in one
        {{{"GET", "/{x...}"}, {"", "/a"}}},            // method more specific, path less
    };
    for (const Case& c : refused) {
        Router router;
        // Either add may be the one that refuses, so the failure is gathered over the whole set.
        bool failed = false;
        for (const auto& [method, path] : c.routes) {
            auto pattern = parsePattern(method, path);
            failed |= !router.add(std::move(*pattern)).ok();
        }
        EXPECT_TRUE(failed) << c.routes[0].second << " / " << c.routes[1].second;
    }
    // In order: no name, a rest wildcard before the end, an unclosed brace, a wildcard filling
    // part of a segment, {$} before the end, a repeated name and no leading slash.
    for (const char* bad : {"/{}", "/{a...}/b", "/a/{b", "/x{y}", "/{$}/a", "/{a}/{a}", "relative"})
        EXPECT_FALSE(parsePattern("GET", bad).ok()) << bad;
}

TEST(Router, PathParamNames) {
    EXPECT_EQ(pathParamNames("/a/{id}/{rest...}"), (std::vector<std::string>{"id", "rest"}));
    EXPECT_EQ(pathParamNames("/a/{$}"), (std::vector<std::string>{"$"}));
    // The names are read without checking the pattern: {...} yields an empty name and the unclosed
    // brace yields none.
    EXPECT_EQ(pathParamNames("/{...}/{x"), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace morlac::rest
