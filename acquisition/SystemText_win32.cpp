/*
 * Windows forms of the system text helpers: the separator comes from the user's locale settings as
 * UTF-16 and is narrowed to the ANSI code page, 8-bit text is widened by a measuring call followed
 * by a filling call, and error codes become text through FormatMessageA with a buffer the system
 * allocates and LocalFree releases.
 */
#include "acquisition/SystemText.h"

#include "acquisition/LogFile.h"

#include <climits>

#include <windows.h>

namespace pellomir {

std::string SystemDecimalSeparator()
{
    // The separator may be up to three characters plus the terminator.
    wchar_t wide[16] = {};
    const int wideLength = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, wide, 16);
    // The returned length counts the terminator, so 1 or less means no separator; wideLength - 1
    // below keeps the terminator out of the conversion.
    if (wideLength <= 1)
        return ".";
    char narrow[64] = {};
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide, wideLength - 1, narrow, sizeof narrow, nullptr, nullptr);
    if (length <= 0)
        return ".";
    return std::string(narrow, static_cast<std::size_t>(length));
}

std::u16string FromSystem8Bit(std::string_view text)
{
    // Empty text, and text too long for the int length the API takes, both give an empty string.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    // When measuring fails, the whole text becomes one U+FFFD per byte.
    if (length <= 0)
        return std::u16string(text.size(), u'\uFFFD');
    // The first call only measured; this buffer has exactly that length, and since wchar_t is 16
    // bits on Windows its char16_t units are written directly.
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()), length);
    return wide;
}

std::string SystemErrorText(unsigned long error)
{
    char* text = nullptr;
    const DWORD length
        = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    // Text is taken only when both a length and a buffer came back; the buffer is freed either
    // way.
    if (length != 0 && text != nullptr)
        message.assign(text, length);
    if (text != nullptr)
        ::LocalFree(text);
    message = TrimSystemMessage(std::move(message));
    // An error the system has no text for still tells the user which one it was.
    if (message.empty())
        message = "System error " + std::to_string(error);
    return message;
}

} // namespace pellomir
