/*
 * Reads the decimal separator from the current C locale and decodes 8-bit text with mbrtowc one
 * multibyte character at a time, turning each wide character into one or two UTF-16 units.
 */
#include "acquisition/SystemText.h"

#include <clocale>
#include <cwchar>

namespace pellomir {

std::string SystemDecimalSeparator()
{
    const std::lconv* conventions = std::localeconv();
    // A null or empty separator falls back to "." so callers never get an empty string.
    if (conventions == nullptr || conventions->decimal_point == nullptr || *conventions->decimal_point == '\0')
        return ".";
    return conventions->decimal_point;
}

std::u16string FromSystem8Bit(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    // The shift state carries across calls for stateful encodings and is reset after every bad
    // sequence.
    std::mbstate_t state {};
    std::size_t at = 0;
    while (at < text.size()) {
        wchar_t character = 0;
        const std::size_t used = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            // A bad or cut-off sequence costs one replacement per byte, then
            // decoding starts afresh at the next byte.
            wide += u'\uFFFD';
            ++at;
            state = std::mbstate_t {};
            continue;
        }
        at += used == 0 ? 1 : used; // 0: an embedded zero byte
        const auto code = static_cast<char32_t>(character);
        // Surrogate code points and values past U+10FFFF cannot stand alone in UTF-16, so they
        // become U+FFFD.
        if (code >= 0xD800 && code <= 0xDFFF) {
            wide += u'\uFFFD';
        } else if (code < 0x10000) {
            wide += static_cast<char16_t>(code);
        } else if (code <= 0x10FFFF) {
            // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D and its
            // low ten bits 0x200 give 0xDE00.
            wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += u'\uFFFD';
        }
    }
    return wide;
}

} // namespace pellomir
