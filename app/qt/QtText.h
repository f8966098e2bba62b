#pragma once

#include "acquisition/SystemText.h"

#include <QString>

#include <string_view>

namespace pellomir {

// 8-bit text from the core or the driver, decoded in the system's code page
// by the same code every face uses.
inline QString FromSystemText(std::string_view text)
{
    return QString::fromStdU16String(FromSystem8Bit(text));
}

} // namespace pellomir
