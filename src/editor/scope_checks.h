// The DHCP scope dialog without its window: what it shows when opened, the
// proposed subnet mask, and the checks and changes of its OK button.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "editor/perm_editor.h"
#include "editor/refusal.h"

namespace modDHCP {

// The addresses are in canonical dotted form, "" for none (as the address
// boxes hand them out): first, last, subnet mask, gateway.
struct ScopeFields {
    std::string Domain;  // the domain shown, clean
    std::array<std::string, 4> IP;
    int32_t TTL = 259200;  // the lease period
    bool operator==(const ScopeFields&) const = default;
};

[[nodiscard]] ScopeFields OpenScope(const PermEditor& ed, int editIndex);

// The mask for the class of `first` ("" while it is empty): below 126
// 255.0.0.0, to 191 255.255.0.0, above 255.255.255.0.
[[nodiscard]] std::string ProposeMask(const std::string& first);
// A run of ones then zeros, with 2 to 30 ones.
[[nodiscard]] bool ValidMask(const std::string& mask);

// OK: an empty mask is proposed, then the checks run in order; the first
// that fails is returned and nothing in the editor changes. Otherwise a
// reversed range is put right in `f`, the edited scope replaced at its
// place (or the new one added) and the list refreshed. `localIPs` are the
// host's own addresses: the scope is served on the last one in its subnet.
[[nodiscard]] std::optional<Refusal> ScopeOK(PermEditor& ed, int editIndex, ScopeFields& f,
                                             const std::vector<std::string>& localIPs);

}  // namespace modDHCP
