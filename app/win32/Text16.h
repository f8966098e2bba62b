#pragma once

#include <string>
#include <string_view>

namespace pellomir::win32 {

// 8-bit text of the system's code page (board names, channel lines, file
// messages) for the window, through the core's one conversion; the window
// shows a name up to its first NUL, as every control does.
std::wstring FromSystemText(std::string_view text);
// A device entry of the system's code page as the one-line device list shows it.
std::wstring ListEntryText(std::string_view text);
// The layout's and the range table's captions, which are UTF-8.
std::wstring FromUtf8(std::string_view text);

} // namespace pellomir::win32
