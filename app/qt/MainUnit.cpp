#include "app/qt/MainUnit.h"
#include "ui_MainUnit.h"

#include "app/qt/QtText.h"

#include "acquisition/Discovery.h"
#include "app/Keys.h"
#include "acquisition/RangeTable.h"
#include "acquisition/SystemText.h"
#include "acquisition/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellomir {

TMainForm* MainForm = nullptr;

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const layout::Rect& rect)
{
    return {rect.Left, rect.Top, rect.Width, rect.Height};
}

// Room for the title bar and frame a window manager adds, before there is a
// frame to measure: both sides together, and the title with the bottom edge.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;

// Between the range group's caption and its first item, and below its last.
constexpr int kRangeItemGap = 2;

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent)
{
    CreateControls();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    // One shot, armed for each tick by the schedule: see ArmNextTick.
    PollTime = new QTimer(this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    PollTime->setTimerType(Qt::PreciseTimer);
    PollTime->setSingleShot(true);

    Errors = new ErrorReporter(
        this, ApplicationTitle(QCoreApplication::applicationFilePath()), [this] { Run.Errors().Closed(); });
    Separator = SystemDecimalSeparator();

    QPalette faces = palette();
    faces.setColor(QPalette::Window, faces.color(QPalette::Button));
    setPalette(faces);

    ApplyFonts();
    Lines = std::make_unique<ChannelLines>(VoltsList);
    BuildRangeChoice();
    FollowTabSequence();
    // A long board name must not stretch the drop-down across the screen.
    DeviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DeviceCombo->view()->setTextElideMode(Qt::ElideRight);
    if (const QScreen* shownOn = screen())
        DeviceCombo->view()->window()->setMaximumWidth(
            std::max(DeviceCombo->width(), shownOn->availableGeometry().width() / 2));

    KeepWholeWhenSmall();
    PlaceOnScreen();

    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(PollTime, &QTimer::timeout, this, &TMainForm::PollTimeTimer);
    connect(qApp, &QApplication::focusChanged, this, &TMainForm::FollowFocusWithDefault);
    BindAltKeys();

    FormCreate();
}

TMainForm::~TMainForm()
{
    // Focus moves while the widgets die; this part of the window is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TMainForm::CreateControls()
{
    Form = std::make_unique<Ui::TMainForm>();
    Form->setupUi(this);
    // The form gives the controls and their nesting; the table gives the rest.
    for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
        const layout::Control& control = layout::kControls[i];
        const QString name = FromUtf8(control.Name);
        QWidget* widget = i == 0 ? this : findChild<QWidget*>(name);
        const bool nested
            = i == 0 || (widget != nullptr && widget->parentWidget() == Controls[layout::IndexOf(control.Parent)]);
        if (widget == nullptr || widget->objectName() != name || !nested)
            throw std::logic_error("the form and the layout table disagree on " + std::string(control.Name));
        const QString caption = FromUtf8(control.Caption);
        switch (control.Type) {
        case layout::Kind::Form:
            setWindowTitle(caption);
            break;
        case layout::Kind::Panel:
            qobject_cast<QFrame*>(widget)->setFrameShape(QFrame::NoFrame);
            break;
        case layout::Kind::PushButton:
            qobject_cast<QPushButton*>(widget)->setText(caption);
            qobject_cast<QPushButton*>(widget)->setAutoDefault(true);
            break;
        case layout::Kind::RadioGroup:
        case layout::Kind::GroupBox:
            qobject_cast<QGroupBox*>(widget)->setTitle(caption);
            break;
        case layout::Kind::DropDownList:
        case layout::Kind::ListBox:
            break;
        }
        Controls[i] = widget;
    }
    const auto named = [this]<typename Widget>(std::string_view name, Widget*& field) {
        field = qobject_cast<Widget*>(Controls[layout::IndexOf(name)]);
    };
    named("Panel1", Panel1);
    named("Panel2", Panel2);
    named("GoButton", GoButton);
    named("StopButton", StopButton);
    named("RangeRadios", RangeRadios);
    named("GroupBox1", GroupBox1);
    named("DeviceCombo", DeviceCombo);
    named("VoltsList", VoltsList);
    GoButton->setDefault(true);
}

void TMainForm::BuildRangeChoice()
{
    RangeGroup = new QButtonGroup(this);
    for (std::size_t position = 0; position < kRanges.size(); ++position) {
        auto* radio = new QRadioButton(FromUtf8(kRanges[position].Caption), RangeRadios);
        radio->setObjectName(QStringLiteral("RangeRadio%1").arg(position));
        RangeGroup->addButton(radio, static_cast<int>(position));
    }
    // Tab enters the group at the selected range; the arrows move within it.
    connect(RangeGroup, &QButtonGroup::buttonToggled, this, [](QAbstractButton* radio, bool checked) {
        radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    for (QAbstractButton* radio : RangeGroup->buttons())
        radio->setFocusPolicy(Qt::ClickFocus);
    SetRangePosition(static_cast<int>(kDefaultRangePosition));
}

void TMainForm::FollowTabSequence()
{
    QWidget* previous = nullptr;
    const auto next = [&previous](QWidget* widget) {
        if (previous != nullptr)
            setTabOrder(previous, widget);
        previous = widget;
    };
    for (const std::size_t i : layout::TabSequence()) {
        switch (layout::kControls[i].Type) {
        case layout::Kind::RadioGroup:
            for (QAbstractButton* radio : RangeGroup->buttons())
                next(radio);
            break;
        case layout::Kind::PushButton:
        case layout::Kind::DropDownList:
        case layout::Kind::ListBox:
            next(Controls[i]);
            break;
        default:
            break;
        }
    }
}

void TMainForm::ApplyFonts()
{
    QFont formFont(FromUtf8(layout::kFormFont.Family));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(-layout::kFormFont.Height);
    setFont(formFont);
}

int TMainForm::RangeItemHeight() const
{
    // The style's focus margins need not fit, the indicator and caption must.
    const QAbstractButton* radio = RangeGroup->buttons().front();
    const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, radio);
    return std::max(indicator, radio->fontMetrics().height()) + 2;
}

void TMainForm::KeepWholeWhenSmall()
{
    // Go, Stop, every range and a whole channel line stay in view however far
    // the window shrinks.
    layout::Measured measured;
    const QMargins frame = RangeRadios->contentsMargins();
    measured.RangeChrome = frame.top() + frame.bottom() + 2 * kRangeItemGap;
    measured.RangeItemHeight = RangeItemHeight();
    measured.RangeItems = static_cast<int>(kRanges.size());
    const QSize list = Lines->LeastSize(ChannelLine(static_cast<int>(kChannelCount) - 1, -10.0, Separator));
    measured.List = {list.width(), list.height()};
    const layout::Size least = layout::MinimumClientSize(measured);
    setMinimumSize(least.Width, least.Height);
}

void TMainForm::PlaceOnScreen()
{
    // Only a window that would reach past the screen moves, by as little as
    // it takes; one larger than the screen first becomes smaller.
    const layout::Rect& designed = layout::kControls[layout::IndexOf("MainForm")].Bounds;
    layout::Rect frame {designed.Left, designed.Top, designed.Width + kFrameWidth, designed.Height + kFrameHeight};
    if (const QScreen* shownOn = screen()) {
        const QRect work = shownOn->availableGeometry();
        frame = layout::PlaceOnScreen(frame, {work.x(), work.y(), work.width(), work.height()},
            {minimumWidth() + kFrameWidth, minimumHeight() + kFrameHeight});
    }
    move(frame.Left, frame.Top);
    resize(frame.Width - kFrameWidth, frame.Height - kFrameHeight);
    ArrangeControls();
}

void TMainForm::ArrangeControls()
{
    const auto placed = layout::Arrange(width(), height());
    for (std::size_t i = 1; i < placed.size(); ++i)
        Controls[i]->setGeometry(ToQRect(placed[i]));
    const QRect inside = RangeRadios->contentsRect().adjusted(
        layout::kRangeItemLeft, kRangeItemGap, -layout::kRangeItemLeft, -kRangeItemGap);
    const QList<QAbstractButton*> radios = RangeGroup->buttons();
    const std::vector<layout::Rect> items = layout::RadioItems(
        {inside.x(), inside.y(), inside.width(), inside.height()}, static_cast<int>(radios.size()), RangeItemHeight());
    for (qsizetype position = 0; position < radios.size(); ++position)
        radios[position]->setGeometry(ToQRect(items[static_cast<std::size_t>(position)]));
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    ArrangeControls();
    QWidget::resizeEvent(event);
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
    Run.Guarded([this] {
        const std::vector<std::string> entries = DiscoverDevices();
        DeviceCombo->clear();
        for (const std::string& entry : entries)
            DeviceCombo->addItem(QString::fromStdU16String(ShownOnOneLine(FromSystem8Bit(entry))));
        DeviceCombo->setCurrentIndex(entries.empty() ? -1 : 0);
    });
}

void TMainForm::GoButtonClick()
{
    ArmNextTick(Run.Go(DeviceCombo->currentIndex(), RangePosition()));
}

void TMainForm::StopButtonClick()
{
    ArmNextTick(Run.Stop());
}

void TMainForm::PollTimeTimer()
{
    const WindowRun::NextTick next = Run.Tick(Separator);
    // The scan is on screen before the next one starts, however long it
    // took: the changed lines are painted now, and only they.
    Lines->PaintChanged();
    ArmNextTick(next);
}

void TMainForm::ArmNextTick(WindowRun::NextTick next)
{
    // The timer runs while the run polls, and only then.
    if (!next) {
        PollTime->stop();
        return;
    }
    // A Go during a run keeps its rhythm: the armed timer goes on.
    if (PollTime->isActive())
        return;
    if (*next <= WindowRun::Clock::now()) {
        // A scan is owed at once. What the user did meanwhile (Stop, Esc,
        // closing the window) is handled before it, so it takes effect now
        // rather than one slow scan later.
        QCoreApplication::processEvents();
        next = Run.Next();
        if (!next || PollTime->isActive() || !isVisible())
            return;
    }
    const auto wait = std::max(*next - WindowRun::Clock::now(), WindowRun::Clock::duration::zero());
    PollTime->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

namespace {

// The binding of a key as the table names it; null for one it leaves to the controls.
const keys::Binding* BindingOf(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return keys::Find(keys::Key::Enter);
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape)
        return keys::Find(keys::Key::Escape);
    return nullptr;
}

} // namespace

void TMainForm::BindAltKeys()
{
    // A button's own mnemonic clicks a tenth of a second late and drops a
    // second press within it, so a quick Alt+G, Alt+S, Alt+G would lose a Go
    // or run Stop first: the table's Alt keys click at once, in order.
    for (const keys::Binding& binding : keys::kBindings) {
        if (binding.Pressed != keys::Key::Alt)
            continue;
        auto* button = qobject_cast<QPushButton*>(Controls[layout::IndexOf(binding.Clicks)]);
        button->setShortcut(QKeySequence());
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_A + (binding.Letter - 'A'))), this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // A focused push button takes Enter itself (auto-default) before it gets
    // here; an open drop-down list keeps Enter and Esc in its popup.
    if (const keys::Binding* binding = BindingOf(*event)) {
        const QWidget* focused = QApplication::focusWidget();
        const std::string focusedName = focused != nullptr ? focused->objectName().toStdString() : std::string();
        const std::string clicks(keys::Clicks(*binding, focusedName));
        if (auto* button = qobject_cast<QPushButton*>(Controls[layout::IndexOf(clicks)])) {
            button->click();
            return;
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

void TMainForm::ChangeBox(BoxChange change, const std::string& message)
{
    Errors->ChangeBox(change, message);
}

} // namespace pellomir
