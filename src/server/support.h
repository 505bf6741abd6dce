// The support file "support.txt": a snapshot of the failure, the program,
// the system, the latest log lines and the data files, for the maker.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/log.h"

class Server;

namespace modMain {

inline constexpr std::string_view SupportAddress = ORVANEL_SUPPORT_ADDRESS;

// The distribution's name from the text of an os-release file: its
// PRETTY_NAME, else NAME and VERSION; empty when it names none.
[[nodiscard]] std::string DistributionName(std::string_view osRelease);

// The whole text of the support file.
[[nodiscard]] std::string SupportText(Server& srv, const Failure& failure, std::string_view label,
                                      std::string_view additional);
// Writes the support file; returns its path, or nothing when it could not
// be written.
std::optional<std::string> WriteSupportFile(Server& srv, const Failure& failure, std::string_view label,
                                            std::string_view additional);
// The Support command: writes the file, then offers it to the operator.
void SupportCommand(Server& srv);

}  // namespace modMain
