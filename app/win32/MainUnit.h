#pragma once

#include "app/win32/ChannelList.h"
#include "app/win32/Controls.h"
#include "app/win32/ErrorReporter.h"
#include "app/win32/Handles.h"
#include "app/win32/PollTimer.h"

#include "app/WindowRun.h"

#include <array>
#include <memory>
#include <string>

namespace pellomir::win32 {

// The program's one window: the device list, the range choice, Go and Stop,
// and the channel list of the running scan. Its controls come from the
// shared layout table (Controls.h), its keys from the dialog manager and the
// key table (DialogKeys.h); its procedure hands each message to one short
// member function, and Go, Stop and the tick to the shared run (WindowRun.h).
class TMainForm : private RunView, private ErrorBoxView {
public:
    // Creates the window and its controls, hidden, and runs FormCreate.
    // Throws std::runtime_error when the system refuses the window (no display).
    TMainForm();
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return Window.Get(); }
    // The window of the layout table's entry `index`; the form's own at 0.
    HWND Control(std::size_t index) const { return Controls[index]; }
    HWND RangeButton(std::size_t position) const { return Controls.RangeButton(position); }

    HWND Panel1 = nullptr;
    HWND Panel2 = nullptr;
    HWND GoButton = nullptr;
    HWND StopButton = nullptr;
    HWND RangeRadios = nullptr;
    HWND GroupBox1 = nullptr;
    HWND DeviceCombo = nullptr;
    HWND VoltsList = nullptr;
    TPollTimer PollTime;

    void FormCreate();
    void GoButtonClick();
    void StopButtonClick();
    void PollTimeTimer();
    // Whether a tick is due: the run polls and its deadline has come.
    bool TickDue() const { return Run.State().Polling && PollTime.Due(); }

    // The range choice's selected position, -1 for none.
    int RangePosition() const { return Controls.RangePosition(); }
    void SetRangePosition(int position) { Controls.SetRangePosition(position); }

    ErrorReporter& Reporter() { return *Errors; }
    WindowRun& Runs() { return Run; }
    const RunControl::State& RunState() const { return Run.State(); }
    bool LogOpen() const { return Run.LogOpen(); }
    UINT Dpi() const { return CurrentDpi; }
    HFONT ListFont() const { return Controls.ListFont(); }

    // Gives the window and the error box their dialog keys: Tab, Enter (the
    // default button), Esc (Stop), Alt+G and Alt+S. False for a message that
    // is neither's, which the loop then dispatches.
    bool HandleDialogMessage(MSG& message);

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool OnCreate() noexcept;
    void OnSize(int width, int height);
    void OnCommand(int id, int code, HWND control);
    void OnTimer();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void OnActivate(bool active);
    void OnSettingChange(const wchar_t* area);
    void OnMinMaxInfo(MINMAXINFO& info) const;
    void OnDestroy();

    void ApplyFonts();
    void PlaceOnScreen();

    void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) override;
    void ShowErrorLine(const std::string& line) override;
    void ChangeBox(BoxChange change, const std::string& message) override;
    void ArmPollTimer(WindowRun::NextTick next);

    UniqueWindow Window;
    TControls Controls;
    TChannelList List;
    UINT CurrentDpi = layout::kDesignDpi;
    HWND LastFocus = nullptr;
    WindowTimer ModalTick; // keeps the poll going while the system runs a modal loop
    std::string Separator;
    std::unique_ptr<ErrorReporter> Errors;
    WindowRun Run {*this, *this};
};

// The window of the running program.
extern TMainForm* MainForm;

} // namespace pellomir::win32
