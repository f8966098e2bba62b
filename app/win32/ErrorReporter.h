#pragma once

#include "app/win32/Handles.h"

#include "app/ErrorReports.h"

#include <functional>
#include <string>
#include <string_view>

namespace pellomir::win32 {

// The application title of the executable at this path (ErrorBox.h), with
// the system's own case mapping, as the shell shows names.
std::wstring ApplicationTitle(std::wstring_view executablePath);
// The title of this process.
std::wstring ApplicationTitle();

// The window's one error box, with the error icon and OK, shown and closed as
// the shared reporting (ErrorReports.h) says. It blocks nothing: a disk that
// fails on every tick would otherwise stack a modal box every 100 ms and keep
// the user from ever reaching Stop. It never takes the keyboard from the
// window, so Enter and Esc reach Go and Stop while it shows; once clicked, it
// has Enter, Esc and Tab of its own until it closes.
class ErrorReporter : public ErrorBoxView {
public:
    // `closed` is told when the user closes the box.
    ErrorReporter(HWND owner, std::wstring title, std::function<void()> closed);
    ~ErrorReporter() override;
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    void ChangeBox(BoxChange change, const std::string& message) override;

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
    void Destroy();
    void CloseByUser();

    HWND Owner;
    std::wstring Title;
    std::function<void()> ClosedByUser;
    std::wstring Message; // what the box says
    UniqueWindow Shown;
    UniqueFont Font;
    HWND Icon = nullptr;
    HWND Label = nullptr;
    HWND OkButton = nullptr;
};

} // namespace pellomir::win32
