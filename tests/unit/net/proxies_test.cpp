// The rules the HTTP clients apply before anything is sent: header names,
// the SETNOPROXYFOR bypass rules, SETPROXY's proxy address and the
// environment's proxy variables.
#include <gtest/gtest.h>

#include <map>

#include "net/http_client.h"
#include "net/proxies.h"

namespace morlac::net {
namespace {

TEST(HeaderNames, CanonicalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"content-type", "Content-Type"}, {"X-TRACE-id", "X-Trace-Id"}, {"etag", "Etag"},
        {"x--a", "X--A"},                 {"-a", "-A"},                 {"x a", "x a"},  // not a token: unchanged
        {"", ""},
    };
    for (const auto& [raw, canonical] : cases) EXPECT_EQ(canonicalHeaderName(raw), canonical) << raw;
}

TEST(HeaderNames, LaterValueReplacesUnderTheCanonicalName) {
    HeaderSet headers;
    headers.set("content-type", "a");
    headers.set("X-Id", "1");
    headers.set("CONTENT-TYPE", "b");
    ASSERT_EQ(headers.entries().size(), 2u);
    EXPECT_EQ(headers.entries()[0], (std::pair<std::string, std::string>{"Content-Type", "b"}));
    headers.remove("X-Id");
    EXPECT_EQ(headers.entries().size(), 1u);
}

TEST(NoProxyRules, MatchAsSetNoProxyForSays) {
    const std::vector<std::string> rules = {" *.corp ", "10.0.*", "", "Intranet"};
    const std::pair<const char*, bool> cases[] = {
        {"a.corp", true},       {"deep.a.corp", true},  {"corp", false},        {"xcorp", false},
        {"10.0.0.5", true},     {"10.0.1.2:8080", true}, {"10.1.0.5", false},   {"110.0.0.5", false},
        {"intranet", true},     {"INTRANET", true},     {"intranet:8080", false}, {"a.intranet", false},
    };
    for (const auto& [host, bypass] : cases) EXPECT_EQ(hostIsNoProxy(rules, host), bypass) << host;
    EXPECT_FALSE(hostIsNoProxy({}, "a.corp"));
}

TEST(LegacyProxy, AddressFromServerAndPort) {
    EXPECT_EQ(legacyProxyRoute("proxy", 3128, "", "").url, "http://proxy:3128");
    EXPECT_EQ(legacyProxyRoute("http://proxy", 3128, "", "").url, "http://proxy");  // the colon keeps the port out
    EXPECT_EQ(legacyProxyRoute("proxy:8080", 3128, "", "").url, "http://proxy:8080");
    EXPECT_EQ(legacyProxyRoute("proxy", 0, "", "").url, "http://proxy");
    EXPECT_EQ(legacyProxyRoute("socks5://proxy:1080", 0, "", "").url, "socks5://proxy:1080");
    const curl::ProxyRoute withUser = legacyProxyRoute("proxy", -1, "user", "");
    EXPECT_TRUE(withUser.authenticate);
    EXPECT_EQ(withUser.user, "user");
    EXPECT_EQ(withUser.password, "");
    EXPECT_FALSE(legacyProxyRoute("proxy", 1, "", "pass").authenticate);
}

// The environment's proxy for a URL, over a made-up environment.
std::string viaEnvironment(const std::map<std::string, std::string>& env, const curl::UrlParts& url) {
    return environmentRoute(url, [&](const char* name) -> std::optional<std::string> {
               auto found = env.find(name);
               return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
           })
        .url;
}

TEST(EnvironmentProxy, PerSchemeUpperCaseFirst) {
    const curl::UrlParts http{"http", "example.test", ""};
    const curl::UrlParts https{"https", "example.test", ""};
    EXPECT_EQ(viaEnvironment({}, http), "");
    EXPECT_EQ(viaEnvironment({{"HTTP_PROXY", "p1:3128"}, {"http_proxy", "http://p2"}}, http), "http://p1:3128");
    EXPECT_EQ(viaEnvironment({{"http_proxy", "http://p2"}}, http), "http://p2");
    EXPECT_EQ(viaEnvironment({{"HTTP_PROXY", "http://p1"}}, https), "");
    EXPECT_EQ(viaEnvironment({{"https_proxy", "https://p3"}}, https), "https://p3");
    // A CGI program's HTTP_PROXY may come from its client's Proxy header.
    EXPECT_EQ(viaEnvironment({{"HTTP_PROXY", "http://p1"}, {"REQUEST_METHOD", "GET"}}, http), "");
}

TEST(EnvironmentProxy, LoopbackAndNoProxy) {
    const std::map<std::string, std::string> env = {
        {"HTTP_PROXY", "http://proxy"},
        {"NO_PROXY", " .inner.test, outer.test , 192.168.0.0/16, 10.1.2.3, only.test:8080, [::2]:81"}};
    const std::pair<curl::UrlParts, bool> cases[] = {
        {{"http", "localhost", ""}, false},     {{"http", "127.0.0.9", "80"}, false},
        {{"http", "[::1]", ""}, false},         {{"http", "a.inner.test", ""}, false},
        {{"http", "inner.test", ""}, true},     {{"http", "outer.test", ""}, false},
        {{"http", "x.outer.test", ""}, false},  {{"http", "notouter.test", ""}, true},
        {{"http", "192.168.4.4", ""}, false},   {{"http", "192.169.0.1", ""}, true},
        {{"http", "10.1.2.3", "8000"}, false},  {{"http", "only.test", "8080"}, false},
        {{"http", "only.test", ""}, true},      {{"http", "[::2]", "81"}, false},
        {{"http", "[::2]", ""}, true},          {{"http", "Example.TEST", ""}, true},
    };
    for (const auto& [url, proxied] : cases)
        EXPECT_EQ(viaEnvironment(env, url) == "http://proxy", proxied) << url.host << ":" << url.port;
    EXPECT_EQ(viaEnvironment({{"HTTP_PROXY", "http://proxy"}, {"no_proxy", "*"}}, {"http", "any.test", ""}), "");
}

}  // namespace
}  // namespace morlac::net
