#pragma once

#include "Handles.h"

#include <optional>
#include <string>
#include <string_view>

namespace pellomir::win32 {

// The application title: the executable's file name without folder, cut at
// its first full stop, every letter after the first in lower case.
std::wstring ApplicationTitle(std::wstring_view executablePath);
// The title of this process.
std::wstring ApplicationTitle();

// Ends the message with a full stop when its last character sorts above one.
std::wstring WithFullStop(std::wstring message);

// Shows errors that escape the window's handlers, in a box with the error
// icon and OK. One box at most, and it blocks nothing: a disk that fails on
// every tick would otherwise stack a modal box every 100 ms and keep the user
// from ever reaching Stop. An error raised while the box is shown replaces
// its text without taking the keyboard; a box the user has closed does not
// come back for the same message until something has succeeded in between.
class ErrorReporter {
public:
    ErrorReporter(HWND owner, std::wstring title);
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    void Report(std::wstring_view message);
    // A row was written or a run started: a closed box may come back.
    void Succeeded() { Dismissed.reset(); }

    // The box on screen, or null when none is shown.
    HWND Box() const { return Shown.Get(); }
    std::wstring Text() const;
    // Gives the box its dialog keys (Enter, Esc, Tab); false for a message
    // that is not the box's.
    bool HandleDialogMessage(MSG& message);

private:
    static LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Create();
    void Arrange(bool centre);
    void CloseByUser();

    HWND Owner;
    std::wstring Title;
    std::wstring Message;
    std::optional<std::wstring> Dismissed; // the message of the box the user closed
    UniqueWindow Shown;
    UniqueFont Font;
    HWND Icon = nullptr;
    HWND Label = nullptr;
    HWND OkButton = nullptr;
};

// Runs one handler so that no exception reaches the system's frames: the
// error goes to the reporter instead. True when the handler returned.
template <class Handler> bool Guarded(ErrorReporter& reporter, Handler&& handler) noexcept;

void ReportCurrentException(ErrorReporter& reporter) noexcept;

template <class Handler> bool Guarded(ErrorReporter& reporter, Handler&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException(reporter);
        return false;
    }
}

} // namespace pellomir::win32
