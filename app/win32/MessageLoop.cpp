/*
 * Turns the message loop by hand so that the poll timer's waitable handle is waited on together
 * with window messages. Each turn drains the queue and then runs at most one due tick.
 */
#include "app/win32/MessageLoop.h"

#include "app/win32/MainUnit.h"

namespace pellomir::win32 {

bool RunOnce(TMainForm& form, DWORD timeoutMs, int& exitCode)
{
    if (!form.TickDue()) {
        HANDLE timer = form.PollTime.WaitHandle();
        // When the timer is disarmed, the wait counts no handles and wakes only for input or the
        // timeout.
        const DWORD handles = form.PollTime.Armed() ? 1 : 0;
        ::MsgWaitForMultipleObjectsEx(handles, &timer, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    MSG message {};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            exitCode = static_cast<int>(message.wParam);
            return false;
        }
        if (!form.HandleDialogMessage(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (form.TickDue())
        form.PollTimeTimer();
    return true;
}

int RunMessageLoop(TMainForm& form)
{
    int exitCode = 0;
    while (RunOnce(form, INFINITE, exitCode)) { }
    return exitCode;
}

} // namespace pellomir::win32
