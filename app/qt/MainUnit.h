#pragma once

#include "app/qt/ChannelLines.h"
#include "app/qt/ErrorReporter.h"

#include "app/Layout.h"
#include "app/WindowRun.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace pellomir {

// The program's one window: the device list, the range choice, Go and Stop,
// and the channel list of the running scan.
class TMainForm : public QWidget, private RunView, private ErrorBoxView {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* GoButton = nullptr;
    QPushButton* StopButton = nullptr;
    QGroupBox* RangeRadios = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* DeviceCombo = nullptr;
    QListWidget* VoltsList = nullptr;
    QTimer* PollTime = nullptr;

    void FormCreate();
    void GoButtonClick();
    void StopButtonClick();
    void PollTimeTimer();

    // The range choice's selected position, -1 for none.
    int RangePosition() const;
    void SetRangePosition(int position);

    ErrorReporter& Reporter() { return *Errors; }
    const RunControl::State& RunState() const { return Run.State(); }
    bool LogOpen() const { return Run.LogOpen(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) override;
    void ShowErrorLine(const std::string& line) override;
    void ChangeBox(BoxChange change, const std::string& message) override;

    void CreateControls();
    void BuildRangeChoice();
    void FollowTabSequence();
    void ApplyFonts();
    int RangeItemHeight() const;
    void KeepWholeWhenSmall();
    void PlaceOnScreen();
    void ArrangeControls();
    void FollowFocusWithDefault();
    void BindAltKeys();
    void ArmNextTick(WindowRun::NextTick next);

    // The controls as the form describes them, then the widget of each row of
    // the layout table, the form first.
    std::unique_ptr<Ui::TMainForm> Form;
    std::array<QWidget*, layout::kControls.size()> Controls {};
    QButtonGroup* RangeGroup = nullptr;
    std::unique_ptr<ChannelLines> Lines;
    ErrorReporter* Errors = nullptr;
    // The user's separator, asked of the system again only when it says the
    // locale changed.
    std::string Separator;
    WindowRun Run {*this, *this};
};

// The window of the running program.
extern TMainForm* MainForm;

} // namespace pellomir
