#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellomir {

struct InputRange {
    std::string_view Caption; // UTF-8, as the window shows it
    std::uint32_t Code;       // passed to the scan unchanged
};

// The order is the board's, not the order of size: the 10 V range comes last.
inline constexpr std::array<InputRange, 7> kRanges {{
    {"\u00b112V", 0x3432E142u},
    {"\u00b15V", 0x3031E142u},
    {"\u00b12.5V", 0x3530E142u},
    {"\u00b11.25V", 0xBD32E142u},
    {"\u00b10.625V", 0xBC31E142u},
    // Without its unit, as the board's own software has always shown it and
    // as users know it; the code is what matters to the scan.
    {"\u00b10.3125", 0x3835E142u},
    {"\u00b110V", 0x3032E142u},
}};

inline constexpr std::size_t kDefaultRangePosition = 1;

// The range code at a position of the range choice, or nothing for a position outside the table.
constexpr std::optional<std::uint32_t> RangeCodeAt(std::ptrdiff_t position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= kRanges.size())
        return std::nullopt;
    return kRanges[static_cast<std::size_t>(position)].Code;
}

} // namespace pellomir
