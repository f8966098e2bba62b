/*
 * Turns the driver's board indexes into a list with one entry per index. An entry keeps the
 * board's name when the lookup succeeds and carries the lookup's error text when it fails.
 * DiscoverDevices keeps only the entries of that list. ChooseBoard reads a user's text against the
 * same list as a position, a whole name or the part in parentheses.
 */
#include "acquisition/Discovery.h"

#include "acquisition/Text.h"

#include <TARVIX.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace pellomir {

std::vector<DiscoveredBoard> DiscoverBoards()
{
    std::vector<DiscoveredBoard> boards;
    const std::int32_t highest = BRD_GetHighestBoardIndex();
    // A signed 64-bit index compared with a signed highest index means a driver reporting -1
    // yields an empty list, not a runaway loop.
    for (std::int64_t index = 0; index <= highest; ++index) {
        std::array<char, kNameCapacity> name {};
        std::uint32_t nameLength = kNameCapacity;
        const std::uint32_t status = BRD_GetNameA(index, kNameCapacity, name.data(), &nameLength);
        if (status == 0) {
            // A driver that reports more than it was given room for must not
            // make us read past the buffer.
            const std::size_t kept = std::min<std::size_t>(nameLength, name.size());
            const std::string_view text(name.data(), kept);
            boards.push_back({DeviceEntry(index, text), std::string(text)});
        } else {
            boards.push_back({DeviceEntry(index, NameLookupErrorText(status)), std::nullopt});
        }
    }
    return boards;
}

std::vector<std::string> DiscoverDevices()
{
    std::vector<std::string> entries;
    for (DiscoveredBoard& board : DiscoverBoards())
        entries.push_back(std::move(board.Entry));
    return entries;
}

BoardChoice ChooseBoard(const std::vector<DiscoveredBoard>& boards, std::string_view wanted)
{
    BoardChoice choice;
    // Digits only means a position: "99" with three boards, or a number too large for size_t,
    // returns neither a Position nor any Candidates.
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::size_t position = 0;
        const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), position);
        if (ec == std::errc {} && position < boards.size())
            choice.Position = position;
        return choice;
    }
    std::vector<std::size_t> whole;
    for (std::size_t position = 0; position < boards.size(); ++position) {
        if (!boards[position].Name)
            continue;
        std::string_view name = *boards[position].Name;
        // Only the text before the first NUL is compared with `wanted`.
        name = name.substr(0, name.find('\0'));
        if (name == wanted)
            whole.push_back(position);
        else if (!wanted.empty() && name.find("(" + std::string(wanted) + ")") != std::string_view::npos)
            choice.Candidates.push_back(position);
    }
    // Any whole-name match replaces all part matches, wherever they occurred in the list.
    if (!whole.empty())
        choice.Candidates = whole;
    // A single candidate becomes the choice; two or more stay listed for the caller to resolve.
    if (choice.Candidates.size() == 1) {
        choice.Position = choice.Candidates.front();
        choice.Candidates.clear();
    }
    return choice;
}

} // namespace pellomir
