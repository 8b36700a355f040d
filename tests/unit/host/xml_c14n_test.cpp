// The canonical form where scripts cannot easily reach: prefixes chosen by
// URI among many declarations, and nesting that shadows them.
#include <gtest/gtest.h>

#include <string>

#include "host/xml_services.h"

namespace morlac::host::xml {
namespace {

std::string canonical(std::string_view text) {
    support::Result<std::string> out = canonicalizeXML(text);
    EXPECT_TRUE(out.ok()) << text;
    return out.ok() ? out.value() : std::string();
}

TEST(XmlC14N, PrefixesFollowTheInnermostDeclarationOfTheUri) {
    // The inner element binds the URI to z only: its names take z, and the
    // outer binding comes back after it.
    EXPECT_EQ(canonical("<q:r xmlns:q='u' xmlns:p='u'><q:c xmlns:z='u' q:a='1'/><q:d/></q:r>"),
              "<p:r xmlns:p=\"u\" xmlns:q=\"u\"><z:c xmlns:z=\"u\" z:a=\"1\"></z:c><p:d></p:d></p:r>");
    // A default declaration of the URI writes its names without prefix.
    EXPECT_EQ(canonical("<p:r xmlns:p='u'><p:c xmlns='u'/></p:r>"),
              "<p:r xmlns:p=\"u\"><c xmlns=\"u\"></c></p:r>");
}

TEST(XmlC14N, ManyDeclarationsInScopeStayLinear) {
    constexpr int kCount = 50'000;
    std::string text = "<r";
    for (int i = 0; i < kCount; ++i) text += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    text += "><p1:c";
    for (int i = 0; i < kCount; ++i) text += " p" + std::to_string(i) + ":a='1'";
    text += "/></r>";
    const std::string out = canonical(text);
    EXPECT_NE(out.find("<p1:c p0:a=\"1\" p1:a=\"1\" p10:a=\"1\""), std::string::npos);
    EXPECT_NE(out.find("</p1:c></r>"), std::string::npos);
}

}  // namespace
}  // namespace morlac::host::xml
