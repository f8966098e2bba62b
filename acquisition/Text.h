#pragma once

#include "acquisition/Channels.h"

#include <chrono>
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

// A name on one line: up to its first NUL, as the system's own controls show
// it, with every character that would break or rearrange the line marked. One
// rule, two forms: the window's lists mark each such character of the decoded
// text with kControlPlaceholder; a terminal's list marks each such byte of the
// 8-bit text as \xHH, so the line can be copied back byte for byte.
// What counts: C0 controls, DEL, C1 controls, U+2028 and U+2029.
bool BreaksTheLine(char32_t c);

// The window's form, for the decoded entry ("[1] a\tb" shows "[1] a\uFFFDb").
std::u16string ShownOnOneLine(std::u16string_view entry);
inline constexpr char16_t kControlPlaceholder = u'\uFFFD';

// The terminal's form, for 8-bit text ("a\tb" gives "a\x09b"). Bytes from
// 0x80 are parts of the code page's own letters and are kept; only the
// controls every code page shares (C0 and DEL) are marked.
std::string EscapedOnOneLine(std::string_view text);

// A UTC time in ISO 8601: extended with milliseconds for the side file of row
// times ("2026-12-17T04:45:00.250Z"), basic to the second for a file name
// ("20261217T044500Z": sortable, and without ':' for Windows).
enum class UtcForm { Extended, Basic };
std::string UtcStamp(std::chrono::system_clock::time_point time, UtcForm form);

// "<Error <status> from BRD_GetName>"
std::string NameLookupErrorText(std::uint32_t status);

} // namespace pellomir
