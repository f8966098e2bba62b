#pragma once

#include <optional>
#include <string>

namespace pellomir::view {

// Whether a run holds the log at `path` open: a logger, and the window,
// keep a lock on the log as long as they write it. Asked without taking a
// lock, so the run notices nothing; nothing when it cannot be told (no such
// file, or one that cannot be opened for reading).
std::optional<bool> RunHoldsLog(const std::string& path);

} // namespace pellomir::view
