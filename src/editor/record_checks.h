// The host, name-server, alias, mail, text and service dialogs without their windows:
// what they show when opened, their leave-field rules, and the checks and
// changes of their OK button.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editor/perm_editor.h"
#include "editor/refusal.h"

namespace modEditor {

// The fields of one record dialog. Data is the IPv4 address for a host
// record, otherwise a name without its trailing dot (a service's target).
struct RecordFields {
    std::string Domain;  // the domain shown, clean
    std::string Name;    // a label; for a text record also service labels (_dmarc)
    std::string Data;
    std::string Pref = "100";
    int32_t TTL = 86400;
    std::string Data6{};  // the host dialog's IPv6 address, in its place of an IPv4 one
    std::string Text{};   // a text record's strings, one per line
    // A service record: its two labels (with their "_"), the numbers as typed.
    std::string Service{}, Protocol = "_tcp", Priority = "0", Weight = "0", Port{};
    bool operator==(const RecordFields&) const = default;
};

// The fields for entry `editIndex` of kind `recType` (1, 2, 5, 15, 16, 28
// or 33; 28 opens the host dialog), or for a new record when `editIndex` is 0.
[[nodiscard]] RecordFields OpenRecord(const PermEditor& ed, int recType, int editIndex);

// Leaving the host or alias name: one clean label ("pc1.sales" gives "pc1").
[[nodiscard]] std::string LeaveLabel(std::string_view text);
// Leaving a server or target name: clean, and a bare label gets the shown
// domain appended.
[[nodiscard]] std::string LeaveTarget(std::string_view text, std::string_view shownDomain);
// Leaving the preference: its number, rounded down, without sign. The
// service record's priority, weight and port follow the same rule.
[[nodiscard]] std::string LeavePref(std::string_view text);
// Leaving an IPv6 address: its RFC 5952 form, or the text trimmed when it
// is no address (the check then names it).
[[nodiscard]] std::string LeaveIPv6(std::string_view text);
// Leaving a text record's name: clean, keeping "_"; one label, or the
// service labels at its front ("_dmarc", "_sip._tcp").
[[nodiscard]] std::string LeaveOwner(std::string_view text);
// Leaving a service or protocol: one clean label with one "_" in front
// ("SIP" gives "_sip"); empty stays empty.
[[nodiscard]] std::string LeaveServiceLabel(std::string_view text);

// OK: the checks in order; the first that fails is returned and nothing
// changes. The host dialog (`recType` 1 or 28) makes an A record of an
// IPv4 address and an AAAA record of an IPv6 one. Otherwise the edited entry is replaced (at its place) or the new
// one added, and the list refreshed. A host record named like a sub-domain
// of the shown domain goes to that sub-domain's apex: the editor then shows
// it, and `f` shows it too.
[[nodiscard]] std::optional<Refusal> RecordOK(PermEditor& ed, int recType, int editIndex, RecordFields& f);

}  // namespace modEditor
