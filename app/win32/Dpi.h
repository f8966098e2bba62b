#pragma once

// Per-monitor DPI where the system has it (Windows 10 1607 and later), the
// screen's DPI before that. The newer calls are looked up at run time, so the
// program still starts on the older systems its manifest names.
#include "app/win32/Win32.h"

namespace pellomir::win32 {

UINT WindowDpi(HWND window);
// The outer rectangle of a window whose client area is `client`.
RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, UINT dpi);
int SystemMetric(int index, UINT dpi);
// The font message boxes use, at `dpi`.
LOGFONTW MessageFont(UINT dpi);

} // namespace pellomir::win32
