#pragma once

#include <string>
#include <string_view>

// The platform's own text settings, for the parts of the program that do not
// go through the window's toolkit.
namespace pellomir {

// The user's decimal separator as 8-bit text, read anew at each call: from
// the regional settings on Windows, from the process's current C locale
// elsewhere. "." when the system gives none.
std::string SystemDecimalSeparator();

// 8-bit text in the system's code page (the ANSI code page on Windows, the
// current locale's codeset elsewhere) as UTF-16. Bytes that are no character
// there become U+FFFD, or on Windows whatever the code page maps them to;
// embedded zero bytes are kept.
std::u16string FromSystem8Bit(std::string_view text);

#ifdef _WIN32
// The system's words for a GetLastError() code, trimmed as TrimSystemMessage
// does; "System error N" when the system has none.
std::string SystemErrorText(unsigned long error);
#endif

} // namespace pellomir
