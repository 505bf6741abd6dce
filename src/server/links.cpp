/*
 * Hands web addresses to the operator's desktop and prepares the texts around them. The
 * domain-name dialog starts from DomainFromServerName, what is typed passes through CleanTopLevel
 * and CheckDomainName, and SignUpAddress joins the two parts into the address to open.
 */
#include "server/links.h"

#include <cstdio>

#include "base/platform.h"
#include "base/text.h"

namespace modOpenURL {

void OpenURL(Operator& op, const std::string& url) {
    if (!op.OpenURL(url)) op.ShowMessage("Could not open " + url, MsgIcon::Warning, MsgButtons::OK);
}

std::string VersionText(std::string_view version) {
    int major = 0, minor = 0, revision = 0;
    // Parts that are missing or not numeric stay 0, so "1.2" gives "Version 1.02.00".
    std::sscanf(std::string(version).c_str(), "%d.%d.%d", &major, &minor, &revision);
    char out[64];
    std::snprintf(out, sizeof out, "Version %d.%02d.%02d", major, minor, revision);
    return out;
}

DomainChoice DomainFromServerName(std::string_view serverName) {
    DomainChoice c{"", "com"};
    const size_t last = serverName.rfind('.');
    if (last == std::string_view::npos) return c;
    const std::string ending = text::Upper(serverName.substr(last + 1));
    if (ending != "COM" && ending != "NET" && ending != "ORG") return c;
    c.TopLevel = text::Lower(ending);
    // Without the test for 0, last - 1 would wrap for ".com" and the search would find the same
    // dot again. For "ns1.example.net" the dots are at 11 and 3, so seven characters from 4 are
    // taken.
    const size_t previous = last == 0 ? std::string_view::npos : serverName.rfind('.', last - 1);
    const size_t from = previous == std::string_view::npos ? 0 : previous + 1;
    c.Name = std::string(serverName.substr(from, last - from));
    return c;
}

std::string CleanTopLevel(std::string_view typed) {
    // Cut after trimming, so leading blanks don't use up the three characters.
    std::string t = text::Lower(text::Trim(typed)).substr(0, 3);
    return t.empty() ? "com" : t;
}

std::optional<std::string> CheckDomainName(std::string_view name) {
    if (name.empty()) return "Please enter domain name!";
    if (name.find('.') != std::string_view::npos) return "Your domain name should not contain dots (.) !";
    return std::nullopt;
}

std::string SignUpAddress(std::string_view name, std::string_view topLevel) {
    return std::string(SignUpPage) + std::string(name) + "." + std::string(topLevel) + "&x=8&y=10";
}

}  // namespace modOpenURL
