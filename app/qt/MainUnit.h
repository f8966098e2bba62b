#pragma once

#include "ErrorReporter.h"

#include <RunControl.h>

#include <QWidget>

#include <memory>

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
class TMainForm : public QWidget, private RunView {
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
    const RunControl::State& RunState() const { return Run.Current(); }
    bool LogOpen() const { return Run.LogOpen(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) override;
    void ShowErrorLine(const std::string& line) override;
    void SetPolling(bool enabled) override;
    std::string DecimalSeparator() const;

    void BuildRangeChoice();
    void ApplyFonts();
    void FollowFocusWithDefault();

    std::unique_ptr<::Ui::TMainForm> Ui;
    QButtonGroup* RangeGroup = nullptr;
    ErrorReporter* Errors = nullptr;
    RunControl Run {*this};
};

// The window of the running program.
extern TMainForm* MainForm;

} // namespace pellomir
