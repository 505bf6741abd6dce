// The domain dialog without its window: what it shows when opened, its
// leave-field rules, and the checks and changes of its OK button.
#pragma once

#include <optional>
#include <string>

#include "editor/perm_editor.h"
#include "editor/refusal.h"

namespace modEditor {

struct DomainFields {
    std::string Name;      // full name without the trailing dot
    bool NameFixed = false;  // an existing domain: the name cannot change
    int Authority = 0;     // 0 none, 1 primary, 2 secondary
    std::string Primary;
    std::string EMail;
    // The zone-transfer timers, kept out of view; a new domain's (RFC 1912).
    int32_t Refresh = 3600, Retry = 600, Expire = 1209600;
    int32_t TTL = 86400;
    bool operator==(const DomainFields&) const = default;
};

// The fields for the domain entry `editIndex`, or for a new domain in the
// shown one ("." + its name, so the operator types the label in front).
[[nodiscard]] DomainFields OpenDomain(const PermEditor& ed, int editIndex);

// Leaving the name: clean; an empty e-mail becomes "hostmaster@" + name.
void LeaveDomainName(DomainFields& f);
void LeavePrimary(DomainFields& f);
// Leaving the e-mail: the part before "@" gets "-" for ".", both parts
// clean. Without "@" the text stays as typed.
void LeaveEMail(DomainFields& f);

// OK: the checks in order; the first that fails is returned and nothing
// changes. `serverName` is the NAME setting. A new domain is placed below
// its nearest existing ancestor (the editor then shows its parent), or at
// the top with existing domains below it moved under it (the editor then
// shows the root).
[[nodiscard]] std::optional<Refusal> DomainOK(PermEditor& ed, int editIndex, DomainFields& f,
                                              const std::string& serverName);

}  // namespace modEditor
