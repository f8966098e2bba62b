#pragma once

// The window's error reporting for both faces: what escapes Go, Stop, a tick
// or the window's creation goes, as the system's 8-bit text, through the
// box's rules (ErrorBox.h) to the face's one box. Free of any toolkit.
#include "app/ErrorBox.h"

#include <string>

namespace pellomir {

// The window's one error box on the face's own toolkit. The face turns the
// message from the system's 8-bit text into its own.
class ErrorBoxView {
public:
    virtual ~ErrorBoxView() = default;
    // Show: open the box saying `message`; Retext: the open box now says
    // `message`; Close: close it, its failure is over. Never None.
    virtual void ChangeBox(BoxChange change, const std::string& message) = 0;
};

class ErrorReports {
public:
    explicit ErrorReports(ErrorBoxView& box)
        : Box(box)
    {
    }

    void Report(const std::string& message, ErrorOrigin origin = ErrorOrigin::UserAction);
    // Reports the exception being handled; what no report can be made of
    // (out of memory) is dropped, and the loop goes on.
    void ReportCurrentException(ErrorOrigin origin) noexcept;
    // Runs one handler so that no exception reaches the toolkit's frames: the
    // error goes to the box instead. True when the handler ran to its end.
    template <class Handler> bool Guarded(Handler&& handler, ErrorOrigin origin = ErrorOrigin::UserAction) noexcept
    {
        try {
            handler();
            return true;
        } catch (...) {
            ReportCurrentException(origin);
            return false;
        }
    }

    // The user closed the box (OK, Enter, Esc, the close button).
    void Closed() { Rules.Closed(); }
    void RowWritten() { Apply(Rules.RowWritten()); }
    void RunStarted() { Apply(Rules.RunStarted()); }

    // What the box says, with its full stop, or last said.
    const std::string& Message() const { return Rules.Message(); }

private:
    void Apply(BoxChange change);

    ErrorBoxView& Box;
    ErrorBoxRules<char> Rules;
};

} // namespace pellomir
