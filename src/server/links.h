// The web links and the About window's texts: opening an address in the
// browser, the program's web site, and the domain-name page with its checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Operator;

namespace modOpenURL {

inline constexpr std::string_view WebSite = ORVANEL_WEB_SITE;
inline constexpr std::string_view SignUpPage = ORVANEL_SIGNUP_ADDRESS;
inline constexpr std::string_view Notice = ORVANEL_NOTICE;

// Opens `url` in the desktop's browser; tells the operator when it could not.
void OpenURL(Operator& op, const std::string& url);

// "Version 1.00.00": the major number, then minor and revision in two digits.
[[nodiscard]] std::string VersionText(std::string_view version);

// The domain-name dialog's fields when it opens, from the server's name:
// "ns1.example.net" gives example and net; an ending other than com, net or
// org gives an empty name and com.
struct DomainChoice {
    std::string Name;
    std::string TopLevel;
};
[[nodiscard]] DomainChoice DomainFromServerName(std::string_view serverName);
// The top-level box's leave rule: trimmed, lower case, at most three
// characters; "com" when nothing is left.
[[nodiscard]] std::string CleanTopLevel(std::string_view typed);
// The message for a name (already cleaned) that cannot be registered.
[[nodiscard]] std::optional<std::string> CheckDomainName(std::string_view name);
// The sign-up page for name.topLevel.
[[nodiscard]] std::string SignUpAddress(std::string_view name, std::string_view topLevel);

}  // namespace modOpenURL
