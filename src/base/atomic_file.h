// Replaces a file whole: a temporary file in the same folder is written,
// flushed and renamed over the old one, so a crash or a full disk never
// leaves a half-written file behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace modMain {

// Returns the failure (a number and the system's description) when the file
// could not be replaced; the old file then stays as it was.
[[nodiscard]] std::optional<Failure> WriteFileAtomic(const std::string& path, std::string_view content);

// The failure for an errno value, numbered the way file errors are reported.
[[nodiscard]] Failure FileFailure(int err);

}  // namespace modMain
