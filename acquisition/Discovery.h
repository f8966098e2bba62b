#pragma once

#include <string>
#include <vector>

namespace pellomir {

inline constexpr unsigned kNameCapacity = 260;

// One entry per board the driver reports, in index order, with nothing skipped:
// "[i] name", or the lookup's error text in place of the name. Entries are
// 8-bit text for the window to convert. Selecting the first entry is the
// window's part.
std::vector<std::string> DiscoverDevices();

} // namespace pellomir
