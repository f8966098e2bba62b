/*
 * Converts the core's 8-bit system text and the layout's UTF-8 into the wide strings the Win32
 * controls take.
 */
#include "app/win32/Text16.h"

#include "app/win32/Win32.h"

#include "acquisition/SystemText.h"
#include "acquisition/Text.h"

#include <climits>

namespace pellomir::win32 {

std::wstring FromSystemText(std::string_view text)
{
    const std::u16string wide = FromSystem8Bit(text);
    std::wstring converted(wide.begin(), wide.end());
    // A converted name with a NUL at index 2 keeps only its first two characters.
    converted.resize(converted.find(L'\0') == std::wstring::npos ? converted.size() : converted.find(L'\0'));
    return converted;
}

std::wstring ListEntryText(std::string_view text)
{
    const std::u16string shown = ShownOnOneLine(FromSystem8Bit(text));
    return std::wstring(shown.begin(), shown.end());
}

std::wstring FromUtf8(std::string_view text)
{
    // Empty input, and lengths that do not fit MultiByteToWideChar's int, give an empty string, as
    // does a failed size query.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

} // namespace pellomir::win32
