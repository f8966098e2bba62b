#pragma once

#include "app/win32/Win32.h"

namespace pellomir::win32 {

class TMainForm;

// One turn of the message loop: waits at most `timeoutMs` for a message or
// the poll timer's deadline, handles every message that is waiting (input
// that came during a slow scan included) and then the tick, if one is due.
// So every good scan is drawn before the next begins, and Stop or closing the
// window take effect at the end of the current scan. False once the program
// is to end, with its exit code in `exitCode`.
bool RunOnce(TMainForm& form, DWORD timeoutMs, int& exitCode);

// Runs until the window has closed; returns the program's exit code.
int RunMessageLoop(TMainForm& form);

} // namespace pellomir::win32
