// The web links: the version text, the domain-name page's fields, checks
// and address.
#include "server/links.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

// The second and third numbers are filled up to two digits and longer ones stay whole, as 123
// does; an empty version reads as zeros.
TEST(Links, VersionText) {
    const struct Case {
        const char* version;
        const char* text;
    } cases[] = {
        {"1.0.0", "Version 1.00.00"},
        {"2.13.7", "Version 2.13.07"},
        {"10.5.123", "Version 10.05.123"},
        {"", "Version 0.00.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(modOpenURL::VersionText(c.version), c.text) << c.version;
}

// The name is the label before the top level, and the top level comes out in lower case. Where the
// ending is not accepted, as with local, or no label stands before it, the result is an empty name
// and com.
TEST(Links, DomainFromServerName) {
    const struct Case {
        const char* server;
        const char* name;
        const char* top;
    } cases[] = {
        {"ns1.example.net", "example", "net"},
        {"ns1.example.com", "example", "com"},
        {"example.org", "example", "org"},
        {"a.b.shop.ORG", "shop", "org"},
        {"ns1.example.local", "", "com"},
        {"localhost", "", "com"},
        {"", "", "com"},
        {".com", "", "com"},
        {"com", "", "com"},
    };
    for (const auto& c : cases) {
        const auto d = modOpenURL::DomainFromServerName(c.server);
        EXPECT_EQ(d.Name, c.name) << c.server;
        EXPECT_EQ(d.TopLevel, c.top) << c.server;
    }
}

// Trims blanks, lowers the case and keeps three characters, so INFO becomes inf; nothing left
// means com.
TEST(Links, CleanTopLevel) {
    const struct Case {
        const char* typed;
        const char* clean;
    } cases[] = {{"INFO", "inf"}, {" Net ", "net"}, {"", "com"}, {"   ", "com"}, {"de", "de"}, {"org", "org"}};
    for (const auto& c : cases) EXPECT_EQ(modOpenURL::CleanTopLevel(c.typed), c.clean) << c.typed;
}

TEST(Links, CheckDomainNameAndAddress) {
    EXPECT_EQ(modOpenURL::CheckDomainName(""), "Please enter domain name!");
    EXPECT_EQ(modOpenURL::CheckDomainName("a.b"), "Your domain name should not contain dots (.) !");
    EXPECT_EQ(modOpenURL::CheckDomainName("mydomain"), std::nullopt);
    const std::string url = modOpenURL::SignUpAddress("mydomain", "net");
    const std::string page(modOpenURL::SignUpPage);
    // SignUpAddress appends straight to the page's text, so that text has to end with the open
    // DomainName parameter.
    ASSERT_TRUE(page.ends_with("DomainName="));
    EXPECT_EQ(url, page + "mydomain.net&x=8&y=10");
}

TEST(Links, OpenURLAsksTheOperator) {
    FakeOperator op;
    modOpenURL::OpenURL(op, std::string(modOpenURL::WebSite));
    EXPECT_EQ(op.urls, std::vector<std::string>{std::string(modOpenURL::WebSite)});
    EXPECT_TRUE(op.messages.empty());

    FakeOperator none;
    // Makes the fake refuse to open the address: the failure must reach the operator as one
    // warning, with the address in it.
    none.openWorks = false;
    modOpenURL::OpenURL(none, "https://registrar.example/x");
    ASSERT_EQ(none.messages.size(), 1u);
    EXPECT_EQ(none.messages[0].text, "Could not open https://registrar.example/x");
    EXPECT_EQ(none.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(none.messages[0].buttons, MsgButtons::OK);
}

}  // namespace
