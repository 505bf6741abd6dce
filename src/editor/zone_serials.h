// Which zones a save of the editor changed, and their serials raised, so
// secondaries can tell a zone changed. A zone is a domain entry with
// authority primary and SOA data; its records are the entries below it
// down to the next domain with an SOA of its own.
#pragma once

#include <string>
#include <vector>

#include "dns/master_file.h"  // clPermRec

namespace modEditor {

// For each primary zone of `now` whose records differ from those it had in
// `before` (the serial aside) while its serial is the one it had there,
// the serial goes up by one. A zone new in `now` keeps its serial, and so
// does one whose serial the operator changed. Returns the zones raised
// (full names ending in ".").
std::vector<std::string> RaiseChangedSerials(const std::vector<clPermRec>& before, std::vector<clPermRec>& now);

// The SOA data with another serial.
[[nodiscard]] std::string WithSerial(const std::string& data, uint32_t serial);

}  // namespace modEditor
