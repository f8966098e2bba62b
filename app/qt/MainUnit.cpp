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
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace pellomir {

TMainForm* MainForm = nullptr;

namespace {

constexpr int kFontPixelSize = -layout::kListFont.Height;

// Draws the list's lines. Lines are as high as the layout asks, unless the
// font on this machine needs more; a cut-off descender would hide a decimal
// comma. Each line's text is laid out once when it changes and then drawn
// from that layout, since the list redraws its lines ten times a second.
class ChannelLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(layout::kListItemHeight, option.fontMetrics.height()));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override
    {
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

        // Background, selection and focus as the style draws them, without the text.
        const QString text = option.text;
        option.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

        const QStaticText& line = Prepared(index.row(), text, option.font);
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                                   : QPalette::Inactive;
        const QPalette::ColorRole role
            = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
        const qreal top = area.top() + (area.height() - line.size().height()) / 2.0;

        painter->save();
        painter->setClipRect(area, Qt::IntersectClip);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, role));
        painter->drawStaticText(QPointF(area.left(), top), line);
        painter->restore();
    }

private:
    const QStaticText& Prepared(int row, const QString& text, const QFont& font) const
    {
        if (row < 0)
            row = 0;
        if (Lines.size() <= static_cast<std::size_t>(row))
            Lines.resize(static_cast<std::size_t>(row) + 1);
        QStaticText& line = Lines[static_cast<std::size_t>(row)];
        if (line.text() != text || LaidOutIn != font) {
            if (LaidOutIn != font) {
                LaidOutIn = font;
                for (QStaticText& other : Lines)
                    other.setText(QString());
            }
            line.setTextFormat(Qt::PlainText);
            line.setText(text);
            line.prepare(QTransform(), font);
        }
        return line;
    }

    mutable std::vector<QStaticText> Lines;
    mutable QFont LaidOutIn;
};

} // namespace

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

    // One shot, armed again at the end of each tick: see ArmNextTick.
    PollTime = new QTimer(this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    PollTime->setTimerType(Qt::PreciseTimer);
    PollTime->setSingleShot(true);
    PollTime->setInterval(layout::kPollIntervalMs);

    Errors = new ErrorReporter(this, ApplicationTitle(QCoreApplication::applicationFilePath()));
    Separator = SystemDecimalSeparator();

    QPalette faces = palette();
    faces.setColor(QPalette::Window, faces.color(QPalette::Button));
    setPalette(faces);

    ApplyFonts();
    BuildRangeChoice();
    // Every line has the font's height, so a changed line needs no new layout
    // of the list, only a repaint of itself.
    VoltsList->setUniformItemSizes(true);
    VoltsList->setItemDelegate(new ChannelLineDelegate(VoltsList));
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

    // Where this family is missing, the hints still pick a fixed-pitch face;
    // the named ones are compact enough for sixteen lines in the list.
    QFont listFont;
    listFont.setFamilies({QString::fromUtf8(layout::kListFont.Family.data(), layout::kListFont.Family.size()),
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    listFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    listFont.setFixedPitch(true);
    listFont.setPixelSize(kFontPixelSize);
    VoltsList->setFont(listFont);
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
    if (Guarded(*Errors, [this] { Run.Start(DeviceCombo->currentIndex(), RangePosition()); }))
        Errors->Succeeded();
}

void TMainForm::StopButtonClick()
{
    Guarded(*Errors, [this] { Run.Stop(); });
}

void TMainForm::PollTimeTimer()
{
    ScanShown = false;
    const bool ended = Guarded(
        *Errors, [this] { Run.Tick(Separator); }, ErrorReporter::Origin::Tick);
    if (ended && ScanShown)
        Errors->Succeeded(); // a row was written
    // The scan is on screen before the next one starts, however long it
    // took: the changed lines are painted now, and only they.
    if (!ChangedLines.isEmpty()) {
        VoltsList->viewport()->repaint(ChangedLines);
        ChangedLines = QRegion();
    }
    ArmNextTick();
}

void TMainForm::ArmNextTick()
{
    if (!Run.Current().Polling)
        return;
    const auto wait = Grid.Next(TickGrid::Clock::now());
    if (wait == TickGrid::Clock::duration::zero()) {
        // The scan took longer than a period. What the user did meanwhile
        // (Stop, Esc, closing the window) is handled before the next scan,
        // so it takes effect now rather than one slow scan later.
        QCoreApplication::processEvents();
        if (!Run.Current().Polling || PollTime->isActive() || !isVisible())
            return;
    }
    PollTime->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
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
    ScanShown = true;
    const bool grown = VoltsList->count() < static_cast<int>(lines.size());
    while (VoltsList->count() < static_cast<int>(lines.size())) {
        ShownLines[static_cast<std::size_t>(VoltsList->count())].clear();
        VoltsList->addItem(QString());
    }
    if (grown)
        VoltsList->doItemsLayout();
    std::array<QListWidgetItem*, kChannelCount> changed {};
    std::size_t changedCount = 0;
    for (std::size_t channel = 0; channel < lines.size(); ++channel) {
        if (lines[channel] == ShownLines[channel])
            continue;
        QListWidgetItem* item = VoltsList->item(static_cast<int>(channel));
        item->setText(FromSystemText(lines[channel]));
        ShownLines[channel] = lines[channel];
        changed[changedCount++] = item;
    }
    // Each new text asks the list for a layout, which the first rectangle
    // asked for carries out; asked between the texts, it ran once per line.
    for (std::size_t index = 0; index < changedCount; ++index)
        ChangedLines += VoltsList->visualItemRect(changed[index]);
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    VoltsList->clear();
    VoltsList->addItem(FromSystemText(line));
}

void TMainForm::SetPolling(bool enabled)
{
    if (!enabled) {
        PollTime->stop();
    } else if (!PollTime->isActive()) {
        PollTime->start(std::chrono::ceil<std::chrono::milliseconds>(Grid.Start(TickGrid::Clock::now())));
    }
}

} // namespace pellomir
