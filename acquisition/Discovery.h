#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellomir {

inline constexpr unsigned kNameCapacity = 260;

struct DiscoveredBoard {
    std::string Entry;               // "[i] name", or the lookup's error text in place of the name
    std::optional<std::string> Name; // none when the lookup failed
};

// One board per index the driver reports, in index order, with nothing
// skipped. Names and entries are 8-bit text for the faces to convert.
std::vector<DiscoveredBoard> DiscoverBoards();

// The entries of DiscoverBoards, as the device list holds them. Selecting the
// first entry is the window's part.
std::vector<std::string> DiscoverDevices();

// The board a user means by `wanted`: a position in the list (digits only),
// the name as the driver gives it (up to its first NUL), or the part of the
// name in parentheses, which a driver uses for the device ("/dev/comedi2" of
// "pci-6221 (/dev/comedi2)"). A whole name wins over a part. Positions are
// the driver's order of the moment; a name stays with its board.
struct BoardChoice {
    std::optional<std::size_t> Position;
    // Without a position: the boards the name fits (more than one), or none
    // when it fits no board (or the position is past the last board).
    std::vector<std::size_t> Candidates;
};
BoardChoice ChooseBoard(const std::vector<DiscoveredBoard>& boards, std::string_view wanted);

// The file of the driver library this program was linked with and loaded, as
// the system found it ("" when it cannot tell): the stand-in and a real
// driver share one name, so only their place tells them apart.
std::string DriverLibraryPath();

} // namespace pellomir
