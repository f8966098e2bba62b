#pragma once

#include "Handles.h"

#include <ErrorBox.h>

#include <string>
#include <string_view>

namespace pellomir::win32 {

// The application title of the executable at this path (ErrorBox.h), with
// the system's own case mapping, as the shell shows names.
std::wstring ApplicationTitle(std::wstring_view executablePath);
// The title of this process.
std::wstring ApplicationTitle();

// Shows errors that escape the window's handlers, in a box with the error
// icon and OK, the one box ErrorBox.h rules over. It blocks nothing: a disk
// that fails on every tick would otherwise stack a modal box every 100 ms and
// keep the user from ever reaching Stop. An error raised while the box is
// shown replaces its text without taking the keyboard.
class ErrorReporter {
public:
    ErrorReporter(HWND owner, std::wstring title);
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    void Report(std::wstring_view message, ErrorOrigin origin = ErrorOrigin::UserAction);
    void RowWritten() { Apply(Rules.RowWritten()); }
    void RunStarted() { Apply(Rules.RunStarted()); }

    // The box on screen, or null when none is shown.
    HWND Box() const { return Shown.Get(); }
    std::wstring Text() const;
    // Gives the box its dialog keys (Enter, Esc, Tab); false for a message
    // that is not the box's.
    bool HandleDialogMessage(MSG& message);

private:
    static LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Apply(BoxChange change);
    bool Create();
    void Arrange(bool centre);
    void CloseByUser();

    HWND Owner;
    std::wstring Title;
    std::wstring Message; // what the box says
    ErrorBoxRules<wchar_t> Rules;
    UniqueWindow Shown;
    UniqueFont Font;
    HWND Icon = nullptr;
    HWND Label = nullptr;
    HWND OkButton = nullptr;
};

// Runs one handler so that no exception reaches the system's frames: the
// error goes to the reporter instead. True when the handler returned.
template <class Handler>
bool Guarded(ErrorReporter& reporter, Handler&& handler, ErrorOrigin origin = ErrorOrigin::UserAction) noexcept;

void ReportCurrentException(ErrorReporter& reporter, ErrorOrigin origin) noexcept;

template <class Handler> bool Guarded(ErrorReporter& reporter, Handler&& handler, ErrorOrigin origin) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException(reporter, origin);
        return false;
    }
}

} // namespace pellomir::win32
