#pragma once

#include <SystemText.h>

#include <QString>

#include <string_view>

namespace pellomir {

// 8-bit text from the core or the driver, decoded in the system's code page
// by the same code every face uses.
inline QString FromSystemText(std::string_view text)
{
    return QString::fromStdU16String(FromSystem8Bit(text));
}

// Text as a native control shows it: up to its first NUL.
inline QString UpToFirstNul(QString text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

} // namespace pellomir
