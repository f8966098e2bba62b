#pragma once

#include "ErrorReporter.h"
#include "Handles.h"
#include "PollTimer.h"

#include <Layout.h>
#include <RangeTable.h>
#include <RunControl.h>
#include <TickSchedule.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace pellomir::win32 {

// The program's one window: the device list, the range choice, Go and Stop,
// and the channel list of the running scan. Built from the shared layout
// table; its procedure hands each message to one short member function.
class TMainForm : private RunView {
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
    HWND RangeButton(std::size_t position) const { return RangeButtons[position]; }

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
    bool TickDue() const { return Run.Current().Polling && PollTime.Due(); }

    // The range choice's selected position, -1 for none.
    int RangePosition() const;
    void SetRangePosition(int position);

    ErrorReporter& Reporter() { return *Errors; }
    const RunControl::State& RunState() const { return Run.Current(); }
    bool LogOpen() const { return Run.LogOpen(); }
    UINT Dpi() const { return CurrentDpi; }
    HFONT FormFont() const { return Fonts.Form.Get(); }
    HFONT ListFont() const { return Fonts.List.Get(); }

    // Gives the window and the error box their dialog keys: Tab, Enter (the
    // default button), Esc (Stop), Alt+G and Alt+S. False for a message that
    // is neither's, which the loop then dispatches.
    bool HandleDialogMessage(MSG& message);

private:
    struct FontSet {
        UniqueFont Form;
        UniqueFont List;
    };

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

    void CreateControls();
    void ApplyFonts();
    void ArrangeControls(int width, int height);
    void FitComboHeight();
    void PlaceOnScreen();
    void FollowFocusWithDefault(HWND focused);

    void ShowListLines(std::vector<std::wstring> lines);
    void FitListExtent();
    void DrawListLine(const DRAWITEMSTRUCT& item) const;
    static LRESULT CALLBACK ListProcedure(
        HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);

    void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) override;
    void ShowErrorLine(const std::string& line) override;
    void ArmPollTimer();

    UniqueWindow Window;
    std::array<HWND, layout::kControls.size()> Controls {};
    std::array<HWND, layout::kControls.size()> Frames {}; // the group boxes' drawn frames
    std::array<HWND, kRanges.size()> RangeButtons {};
    FontSet Fonts;
    UINT CurrentDpi = layout::kDesignDpi;
    HWND LastFocus = nullptr;
    WindowTimer ModalTick; // keeps the poll going while the system runs a modal loop
    std::string Separator;
    std::vector<std::wstring> ListLines; // the channel list's text, line by line
    std::unique_ptr<ErrorReporter> Errors;
    TickSchedule Schedule;
    RunControl Run {*this};
};

// The window of the running program.
extern TMainForm* MainForm;

} // namespace pellomir::win32
