#pragma once

#include "Channels.h"

#include <cstdint>
#include <string>
#include <string_view>

// Every text the program produces. The decimal separator is passed in, so the
// texts do not depend on the process locale. Results are 8-bit text.
namespace pellomir {

// Fixed-point text with exactly `decimals` digits after the separator, rounded
// from the exact binary value with ties away from zero. No thousands
// separators. NaN gives "NaN", infinities "Inf" and "-Inf".
std::string FormatFixed(double value, int decimals, std::string_view decimalSeparator);

// "Ch %2d: %10.7f V"
std::string ChannelLine(int channel, double volts, std::string_view decimalSeparator);

// "Error <status>." with the status as an unsigned decimal number.
std::string ScanErrorLine(std::uint32_t status);

// The log's first line, 104 bytes with its CR LF.
std::string_view LogHeader();

// Row number, then ", " and four decimals per channel, then CR LF.
std::string LogRow(std::int32_t rowNumber, const ScanBuffer& volts, std::string_view decimalSeparator);

// "[<index>] <name>"
std::string DeviceEntry(std::int64_t index, std::string_view name);

// An entry of the device list as a list shows it, decoded from the system's
// text: up to its first NUL, as the system's own controls show it, and on one
// line, every control character (a tab, a line break, ESC, BEL, a C1 control,
// a line or paragraph separator) shown as kControlPlaceholder, so a tab or a
// line break neither splits the line nor pushes the name aside. Only for
// showing: the log and the logger's list keep the bytes.
std::u16string ShownOnOneLine(std::u16string_view entry);
inline constexpr char16_t kControlPlaceholder = u'\uFFFD';

// "<Error <status> from BRD_GetName>"
std::string NameLookupErrorText(std::uint32_t status);

} // namespace pellomir
