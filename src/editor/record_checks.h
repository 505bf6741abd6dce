// The host, name-server, alias and mail dialogs without their windows:
// what they show when opened, their leave-field rules, and the checks and
// changes of their OK button.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editor/perm_editor.h"
#include "editor/refusal.h"

namespace modEditor {

// The fields of one record dialog. Data is the address for a host record,
// otherwise a name without its trailing dot.
struct RecordFields {
    std::string Domain;  // the domain shown, clean
    std::string Name;
    std::string Data;
    std::string Pref = "100";
    int32_t TTL = 86400;
    bool operator==(const RecordFields&) const = default;
};

// The fields for entry `editIndex` of kind `recType` (1, 2, 5 or 15), or
// for a new record when `editIndex` is 0.
[[nodiscard]] RecordFields OpenRecord(const PermEditor& ed, int recType, int editIndex);

// Leaving the host or alias name: one clean label ("pc1.sales" gives "pc1").
[[nodiscard]] std::string LeaveLabel(std::string_view text);
// Leaving a server or target name: clean, and a bare label gets the shown
// domain appended.
[[nodiscard]] std::string LeaveTarget(std::string_view text, std::string_view shownDomain);
// Leaving the preference: its number, rounded down, without sign.
[[nodiscard]] std::string LeavePref(std::string_view text);

// OK: the checks in order; the first that fails is returned and nothing
// changes. Otherwise the edited entry is replaced (at its place) or the new
// one added, and the list refreshed. A host record named like a sub-domain
// of the shown domain goes to that sub-domain's apex: the editor then shows
// it, and `f` shows it too.
[[nodiscard]] std::optional<Refusal> RecordOK(PermEditor& ed, int recType, int editIndex, RecordFields& f);

}  // namespace modEditor
