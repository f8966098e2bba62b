#include "MainUnit.h"

#include "QtText.h"
#include "ui_MainUnit.h"

#include <Discovery.h>
#include <RangeTable.h>
#include <SystemText.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRawFont>
#include <QScreen>
#include <QSignalBlocker>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace pellomir {

TMainForm* MainForm = nullptr;

namespace {

constexpr int kFontPixelSize = -layout::kListFont.Height;

} // namespace

// Draws the list's lines. Lines are as high as the layout asks, unless the
// font on this machine needs more; a cut-off descender would hide a decimal
// comma.
//
// The list redraws its lines ten times a second, and mostly only a few
// digits of each change. In a fixed-pitch font every character has a cell of
// its own, so a line is drawn straight from its glyphs (no text layout, no
// shaping: the font maps each character to one glyph and every glyph
// advances the same), and a changed line asks for a repaint of only the
// cells that changed. A paint draws only the glyphs its region reaches.
// A font without fixed pitch, or a character it has no glyph for, takes the
// ordinary text layout for the whole line.
class ChannelLineDelegate : public QStyledItemDelegate {
public:
    explicit ChannelLineDelegate(QListWidget* list)
        : QStyledItemDelegate(list)
        , List(list)
    {
        // The region of the paint in progress, which the painter does not tell.
        list->viewport()->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(layout::kListItemHeight, option.fontMetrics.height()));
        return size;
    }

    // The part of a line's rectangle that changes when its text goes from
    // `before` to `after`.
    QRect ChangedPart(const QRect& line, const QString& before, const QString& after) const
    {
        const Glyphs& glyphs = GlyphsFor(List->font());
        if (!glyphs.FixedCells || !Drawable(glyphs, before) || !Drawable(glyphs, after))
            return line;
        const qsizetype common = std::min(before.size(), after.size());
        qsizetype first = 0;
        while (first < common && before[first] == after[first])
            ++first;
        if (first == before.size() && first == after.size())
            return {};
        qsizetype end = std::max(before.size(), after.size());
        while (end > first + 1 && end <= common && before[end - 1] == after[end - 1])
            --end;
        const qreal left = TextLeft(line) + static_cast<qreal>(first) * glyphs.Advance - glyphs.Overhang;
        const qreal right = TextLeft(line) + static_cast<qreal>(end) * glyphs.Advance + glyphs.Overhang;
        return QRect(QPoint(static_cast<int>(std::floor(left)), line.top()),
            QPoint(static_cast<int>(std::ceil(right)), line.bottom()))
            .intersected(line);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override
    {
        // A line the paint's region misses would be clipped away whole.
        const bool onScreen = painter->device() == List->viewport();
        if (onScreen && !Painting.intersects(given.rect))
            return;
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

        // Background, selection and focus as the style draws them, without
        // the text. A plain line (not selected, current, pointed at, checked
        // or with an icon) has only the panel; the style draws nothing else
        // for it, and finds that out at some cost.
        const QString text = option.text;
        option.text.clear();
        constexpr QStyle::State kMarked = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
        constexpr QStyleOptionViewItem::ViewItemFeatures kExtras
            = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if (!(option.state & kMarked) && !(option.features & kExtras))
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
        else
            style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                                   : QPalette::Inactive;
        const QPalette::ColorRole role
            = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        const int margin = TextMargin(style, widget);
        const QRect area = option.rect.adjusted(margin, 0, -margin, 0);

        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, role));
        const Glyphs& glyphs = GlyphsFor(option.font);
        if (glyphs.FixedCells && Drawable(glyphs, text)) {
            DrawCells(painter, glyphs, area, text, onScreen);
        } else {
            painter->save();
            painter->setClipRect(area, Qt::IntersectClip);
            DrawLaidOut(painter, area, index.row(), text, option.font);
            painter->restore();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == List->viewport())
            Painting = static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    // What drawing straight from glyphs needs of the list's font.
    struct Glyphs {
        QFont Font;
        QRawFont Raw;
        bool FixedCells = false;
        qreal Advance = 0;
        qreal Ascent = 0;
        qreal Height = 0;
        // How far a glyph's ink may reach past its cell, antialiasing included.
        qreal Overhang = 0;
        // Glyph of each Latin-1 character, 0 where the font has none.
        std::array<quint32, 256> Index {};
    };

    const Glyphs& GlyphsFor(const QFont& font) const
    {
        if (Cells.has_value() && Cells->Font == font)
            return *Cells;
        Glyphs& glyphs = Cells.emplace();
        glyphs.Font = font;
        glyphs.Raw = QRawFont::fromFont(font);
        const QFontMetricsF metrics(font);
        glyphs.Ascent = metrics.ascent();
        glyphs.Height = metrics.height();
        // Some fixed-pitch faces do not say so; the advances below tell.
        if (!glyphs.Raw.isValid())
            return glyphs;
        QString latin1(256, QChar());
        for (int code = 0; code < 256; ++code)
            latin1[code] = QChar(code);
        int count = 256;
        if (!glyphs.Raw.glyphIndexesForChars(latin1.constData(), 256, glyphs.Index.data(), &count) || count != 256)
            return glyphs;
        // The digits' advance is the cell; a drawable glyph that advances
        // otherwise is treated as missing.
        QList<quint32> indexes(glyphs.Index.begin(), glyphs.Index.end());
        const QList<QPointF> advances = glyphs.Raw.advancesForGlyphIndexes(indexes);
        glyphs.Advance = advances.value('0').x();
        for (int code = 0; code < 256; ++code) {
            if (code < 32 || (code >= 127 && code < 160) || advances.value(code).x() != glyphs.Advance)
                glyphs.Index[static_cast<std::size_t>(code)] = 0;
        }
        glyphs.FixedCells = glyphs.Advance > 0 && glyphs.Index['0'] != 0;
        // The ink of the glyphs that can be drawn, with a pixel for the glyph's
        // place between pixels and one for the antialiasing, is what a
        // changed cell's repaint must cover.
        qreal overhang = 0;
        for (const quint32 glyph : glyphs.Index) {
            if (glyph == 0)
                continue;
            const QRectF ink = glyphs.Raw.boundingRect(glyph);
            overhang = std::max({overhang, -ink.left(), ink.right() - glyphs.Advance});
        }
        glyphs.Overhang = std::ceil(overhang) + 2;

        return glyphs;
    }

    static bool Drawable(const Glyphs& glyphs, const QString& text)
    {
        return std::all_of(
            text.begin(), text.end(), [&](QChar c) { return c.unicode() < 256 && glyphs.Index[c.unicode()] != 0; });
    }

    int TextMargin(const QStyle* style, const QWidget* widget) const
    {
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    }

    qreal TextLeft(const QRect& line) const { return line.left() + TextMargin(List->style(), List); }

    void DrawCells(QPainter* painter, const Glyphs& glyphs, const QRect& area, const QString& text, bool onScreen) const
    {
        // Only the cells the paint's region reaches; the rest are on screen already.
        const QRect reach = onScreen ? Painting.intersected(area).boundingRect() : area;
        if (reach.isEmpty() || text.isEmpty())
            return;
        const qreal left = area.left();
        const qsizetype count = text.size();
        const qsizetype first = std::clamp<qsizetype>(
            static_cast<qsizetype>(std::floor((reach.left() - left - glyphs.Overhang) / glyphs.Advance)), 0, count);
        const qsizetype end = std::clamp<qsizetype>(
            static_cast<qsizetype>(std::ceil((reach.right() + 1 - left + glyphs.Overhang) / glyphs.Advance)), first,
            count);
        if (first >= end)
            return;
        const qreal baseline = std::round(area.top() + (area.height() - glyphs.Height) / 2.0 + glyphs.Ascent);
        Indexes.clear();
        Positions.clear();
        for (qsizetype cell = first; cell < end; ++cell) {
            Indexes.append(glyphs.Index[text[cell].unicode()]);
            Positions.append(QPointF(left + static_cast<qreal>(cell) * glyphs.Advance, baseline));
        }
        Run.setRawFont(glyphs.Raw);
        Run.setGlyphIndexes(Indexes);
        Run.setPositions(Positions);
        // A line longer than the list is wide is cut at the list's margin.
        const bool pastTheEdge = left + static_cast<qreal>(end) * glyphs.Advance + glyphs.Overhang > area.right() + 1;
        if (pastTheEdge) {
            painter->save();
            painter->setClipRect(area, Qt::IntersectClip);
        }
        painter->drawGlyphRun(QPointF(), Run);
        if (pastTheEdge)
            painter->restore();
        // Let the next line reuse the lists rather than copy them.
        Run.clear();
    }

    void DrawLaidOut(QPainter* painter, const QRect& area, int row, const QString& text, const QFont& font) const
    {
        row = std::max(row, 0);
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
        const qreal top = area.top() + (area.height() - line.size().height()) / 2.0;
        painter->drawStaticText(QPointF(area.left(), top), line);
    }

    QListWidget* List;
    QRegion Painting;
    mutable QList<quint32> Indexes;
    mutable QList<QPointF> Positions;
    mutable QGlyphRun Run;
    mutable std::optional<Glyphs> Cells;
    mutable std::vector<QStaticText> Lines;
    mutable QFont LaidOutIn;
};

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
    BuildRangeChoice();
    // Every line has the font's height, so a changed line needs no new layout
    // of the list, only a repaint of itself.
    VoltsList->setUniformItemSizes(true);
    LineDrawer = new ChannelLineDelegate(VoltsList);
    VoltsList->setItemDelegate(LineDrawer);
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
    if (!ChangedLines.isEmpty()) {
        VoltsList->viewport()->repaint(ChangedLines);
        ChangedLines = QRegion();
    }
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

namespace {

// A channel line is the core's ASCII and the system's decimal separator; only
// a separator outside ASCII needs the system's decoding.
QString FromChannelLine(const std::string& line)
{
    const bool ascii
        = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) : FromSystemText(line);
}

} // namespace

void TMainForm::ShowChannelLines(const std::array<std::string, kChannelCount>& lines)
{
    const bool grown = VoltsList->count() < static_cast<int>(lines.size());
    while (VoltsList->count() < static_cast<int>(lines.size())) {
        ShownLines[static_cast<std::size_t>(VoltsList->count())].clear();
        VoltsList->addItem(QString());
    }
    if (grown)
        VoltsList->doItemsLayout();
    // The list is told of no new text: it would repaint and lay out each
    // whole line, where only the changed cells are repainted below. An
    // assistive technology that listens is told as usual.
    const QSignalBlocker quiet(QAccessible::isActive() ? nullptr : VoltsList->model());
    // All lines are as high as the first and follow it without a gap.
    const QRect firstLine = VoltsList->visualItemRect(VoltsList->item(0));
    for (std::size_t channel = 0; channel < lines.size(); ++channel) {
        if (lines[channel] == ShownLines[channel])
            continue;
        QListWidgetItem* item = VoltsList->item(static_cast<int>(channel));
        const QString before = item->text();
        const QString after = FromChannelLine(lines[channel]);
        item->setText(after);
        ShownLines[channel] = lines[channel];
        const QRect line = firstLine.translated(0, static_cast<int>(channel) * firstLine.height());
        ChangedLines += LineDrawer->ChangedPart(line, before, after);
    }
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    VoltsList->clear();
    VoltsList->addItem(FromSystemText(line));
}

} // namespace pellomir
