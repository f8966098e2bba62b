#pragma once

// The window's keys on the platform's dialog manager: IsDialogMessage gives
// Tab, Enter, Esc and the Alt mnemonics their dialog behaviour, and the
// shared key table (Keys.h) says which button Enter clicks.
#include "app/win32/Controls.h"
#include "app/win32/ErrorReporter.h"

namespace pellomir::win32 {

// What DM_GETDEFID answers while `focused` has the focus: the button the key
// table's Enter clicks.
LRESULT EnterButtonAnswer(const TControls& controls, HWND focused);

// Draws as the default whichever button Enter would click. A button already
// drawn right is left alone, so that keys do not repaint it.
void FollowFocusWithDefault(const TControls& controls, HWND focused);

// Gives the error box, then the window, their dialog keys. False for a
// message that is neither's, which the loop then dispatches.
bool HandleDialogKeys(const TControls& controls, ErrorReporter* box, MSG& message);

} // namespace pellomir::win32
