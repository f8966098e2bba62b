#include "MainUnit.h"

#include "QtText.h"
#include "ui_MainUnit.h"

#include <Discovery.h>
#include <RangeTable.h>
#include <SystemText.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace pellomir {

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent)
    , Form(std::make_unique<::Ui::TMainForm>())
{
    Form->setupUi(this);
    Panel1 = Form->Panel1;
    Panel2 = Form->Panel2;
    GoButton = Form->GoButton;
    StopButton = Form->StopButton;
    RangeRadios = Form->RangeRadios;
    GroupBox1 = Form->GroupBox1;
    DeviceCombo = Form->DeviceCombo;
    VoltsList = Form->VoltsList;

    // One shot, armed for each tick by the schedule: see ArmNextTick.
    PollTime = new QTimer(this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    PollTime->setTimerType(Qt::PreciseTimer);
    PollTime->setSingleShot(true);

    Errors = new ErrorReporter(this, ApplicationTitle(QCoreApplication::applicationFilePath()));
    Separator = SystemDecimalSeparator();

    QPalette faces = palette();
    faces.setColor(QPalette::Window, faces.color(QPalette::Button));
    setPalette(faces);

    ApplyFonts();
    Lines = std::make_unique<ChannelLines>(VoltsList);
    BuildRangeChoice();
    // A long board name must not stretch the drop-down across the screen.
    DeviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DeviceCombo->view()->setTextElideMode(Qt::ElideRight);
    if (const QScreen* shownOn = screen())
        DeviceCombo->view()->window()->setMaximumWidth(
            std::max(DeviceCombo->width(), shownOn->availableGeometry().width() / 2));

    // Go, Stop and every range stay reachable however far the window shrinks.
    setMinimumSize(layout()->minimumSize().expandedTo(QSize(Panel1->minimumWidth() + 48, 0)));
    const layout::Rect& designed = layout::kControls[layout::IndexOf("MainForm")].Bounds;
    move(designed.Left, designed.Top);
    KeepOnScreen();

    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(PollTime, &QTimer::timeout, this, &TMainForm::PollTimeTimer);
    connect(qApp, &QApplication::focusChanged, this, &TMainForm::FollowFocusWithDefault);

    FormCreate();
}

TMainForm::~TMainForm()
{
    // Focus moves while the widgets die; this part of the window is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TMainForm::BuildRangeChoice()
{
    RangeGroup = new QButtonGroup(this);
    QWidget* previous = StopButton;
    for (std::size_t position = 0; position < kRanges.size(); ++position) {
        const std::string_view caption = kRanges[position].Caption;
        auto* radio = new QRadioButton(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
        radio->setObjectName(QStringLiteral("RangeRadio%1").arg(position));
        // Spread over the group's height like the rows of a radio group; the
        // style's focus margins need not fit, the indicator and caption must.
        radio->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, radio);
        radio->setMinimumHeight(std::max(indicator, radio->fontMetrics().height()) + 2);
        Form->RangeLayout->addWidget(radio);
        RangeGroup->addButton(radio, static_cast<int>(position));
        setTabOrder(previous, radio);
        previous = radio;
    }
    setTabOrder(previous, DeviceCombo);
    // Tab enters the group at the selected range; the arrows move within it.
    connect(RangeGroup, &QButtonGroup::buttonToggled, this, [](QAbstractButton* radio, bool checked) {
        radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    for (QAbstractButton* radio : RangeGroup->buttons())
        radio->setFocusPolicy(Qt::ClickFocus);
    SetRangePosition(static_cast<int>(kDefaultRangePosition));
}

void TMainForm::ApplyFonts()
{
    QFont formFont(QString::fromUtf8(layout::kFormFont.Family.data(), layout::kFormFont.Family.size()));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(-layout::kFormFont.Height);
    setFont(formFont);
}

void TMainForm::KeepOnScreen()
{
    // Only a window that would reach past the screen moves, by as little as
    // it takes; room is kept for a title bar and frame the window manager adds.
    const QScreen* shownOn = screen();
    if (shownOn == nullptr)
        return;
    const QRect available = shownOn->availableGeometry();
    constexpr int kFrameSide = 8;
    constexpr int kFrameTop = 32;
    QPoint place = pos();
    if (place.x() + width() + kFrameSide > available.right() + 1)
        place.setX(available.right() + 1 - width() - kFrameSide);
    if (place.y() + height() + kFrameTop + kFrameSide > available.bottom() + 1)
        place.setY(available.bottom() + 1 - height() - kFrameTop - kFrameSide);
    place.setX(std::max(place.x(), available.left()));
    place.setY(std::max(place.y(), available.top()));
    if (place != pos())
        move(place);
}

int TMainForm::RangePosition() const
{
    return RangeGroup->checkedId();
}

void TMainForm::SetRangePosition(int position)
{
    if (QAbstractButton* radio = RangeGroup->button(position))
        radio->setChecked(true);
}

void TMainForm::FormCreate()
{
    Guarded(*Errors, [this] {
        const std::vector<std::string> entries = DiscoverDevices();
        DeviceCombo->clear();
        for (const std::string& entry : entries)
            DeviceCombo->addItem(UpToFirstNul(FromSystemText(entry)));
        DeviceCombo->setCurrentIndex(entries.empty() ? -1 : 0);
    });
}

void TMainForm::GoButtonClick()
{
    // A run that polls already keeps its rhythm.
    const bool wasPolling = Run.Current().Polling;
    if (!Guarded(*Errors, [this] { Run.Start(DeviceCombo->currentIndex(), RangePosition()); }))
        return;
    Errors->RunStarted();
    if (!wasPolling) {
        Schedule.Start(TickSchedule::Clock::now());
        ArmNextTick();
    }
}

void TMainForm::StopButtonClick()
{
    Guarded(*Errors, [this] { Run.Stop(); });
    ArmNextTick();
}

void TMainForm::PollTimeTimer()
{
    const TickSchedule::Clock::time_point began = TickSchedule::Clock::now();
    TickResult tick;
    const bool returned = Guarded(
        *Errors, [this, &tick] { tick = Run.Tick(Separator); }, ErrorReporter::Origin::Tick);
    if (returned && tick.What == TickResult::Kind::RowWritten)
        Errors->RowWritten();
    // The scan is on screen before the next one starts, however long it
    // took: the changed lines are painted now, and only they.
    Lines->PaintChanged();
    Schedule.Scanned(began, TickSchedule::Clock::now());
    ArmNextTick();
}

void TMainForm::ArmNextTick()
{
    // The timer runs while the run polls, and only then.
    if (!Run.Current().Polling) {
        PollTime->stop();
        return;
    }
    if (Schedule.WaitFrom(TickSchedule::Clock::now()) == TickSchedule::Clock::duration::zero()) {
        // A scan is owed at once. What the user did meanwhile (Stop, Esc,
        // closing the window) is handled before it, so it takes effect now
        // rather than one slow scan later.
        QCoreApplication::processEvents();
        if (!Run.Current().Polling || PollTime->isActive() || !isVisible())
            return;
    }
    PollTime->start(std::chrono::ceil<std::chrono::milliseconds>(Schedule.WaitFrom(TickSchedule::Clock::now())));
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // A focused push button takes Enter itself (auto-default) before it gets
    // here; an open drop-down list keeps Enter and Esc in its popup.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            GoButton->click();
            return;
        case Qt::Key_Escape:
            StopButton->click();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        Separator = SystemDecimalSeparator();
    QWidget::changeEvent(event);
}

void TMainForm::FollowFocusWithDefault()
{
    // Whichever button Enter would click is drawn as the default.
    const bool stopFocused = StopButton->hasFocus();
    StopButton->setDefault(stopFocused);
    GoButton->setDefault(!stopFocused);
}

void TMainForm::ShowChannelLines(const std::array<std::string, kChannelCount>& lines)
{
    Lines->Show(lines);
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    Lines->ShowError(FromSystemText(line));
}

} // namespace pellomir
