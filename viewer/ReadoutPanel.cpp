/*
 * Paints one row's values by hand in the system's fixed font. ShowRow and ShowMessage compare what
 * is asked for with the title, values and greying held, store the new state and mark only changed
 * lines, or parts of a value's line, for repainting. paintEvent then draws just the exposed lines
 * from that state. Titles and labels are static text laid out when set, and values go through the
 * regular cell font with plain text drawing as the fallback.
 */
#include "viewer/ReadoutPanel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pellomir::view {

namespace {

const QColor kGrey(0xc0, 0xc0, 0xc0);

QString ChannelLabel(std::size_t channel)
{
    // Channel number in upper-case hex: 10 gives "ChA", 15 gives "ChF".
    return QStringLiteral("Ch%1").arg(QString::number(static_cast<int>(channel), 16).toUpper());
}

QString ValueColumn(const QString& value)
{
    // Right-aligned in nine characters; a longer value is not cut, so "-1000.0000" keeps all ten.
    return value.rightJustified(9) + QStringLiteral(" V");
}

QStaticText PlainText(const QString& text)
{
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText); // a title is never markup
    return laidOut;
}

} // namespace

ReadoutPanel::ReadoutPanel(QWidget* parent)
    : QWidget(parent)
{
    // A fixed font gives every character the same width, so values line up from line to line.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TakeFont();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    Colours.fill(Qt::black);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        LabelText[channel] = PlainText(ChannelLabel(channel));
}

void ReadoutPanel::SetColours(const std::array<QColor, kChannelCount>& colours)
{
    Colours = colours;
    update();
}

void ReadoutPanel::SetTitle(const QStringList& title)
{
    Title = title;
    TitleText.clear();
    for (const QString& line : title)
        TitleText.append(PlainText(line));
}

void ReadoutPanel::ShowMessage(const QString& message)
{
    // The same lone message is already on show, so there is nothing to store or repaint.
    if (!HasRow && Title.size() == 1 && Title.front() == message)
        return;
    HasRow = false;
    SetTitle(QStringList {message});
    update();
}

void ReadoutPanel::ShowRow(const QStringList& title, const std::array<QString, kChannelCount>& values,
    const std::array<bool, kChannelCount>& shown)
{
    if (HasRow && Title == title && Values == values && Shown == shown)
        return; // nothing to repaint
    // The channels' lines move when the title's length changes.
    const bool whole = !HasRow || Title.size() != title.size();
    if (whole) {
        update();
    } else {
        // Same length, so old and new titles share line indexes, and only lines that differ
        // repaint.
        for (qsizetype line = 0; line < title.size(); ++line) {
            if (Title[line] != title[line])
                update(LineRect(static_cast<int>(line)));
        }
    }
    if (Title != title)
        SetTitle(title);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const bool greyChanged = Shown[channel] != shown[channel];
        const bool valueChanged = Values[channel] != values[channel];
        // Kept before the overwrite so ChangedPart can compare the old text with the new.
        const QString before = Values[channel];
        if (valueChanged)
            Values[channel] = values[channel];
        // A whole repaint already covers the line, and an unchanged channel needs none.
        if (whole || !(greyChanged || valueChanged))
            continue;
        const QRect rect = LineRect(static_cast<int>(Title.size() + channel));
        // A greying change recolours swatch and label, so the whole line repaints; a new value
        // alone repaints only its changed cells.
        update(greyChanged ? rect : ChangedPart(rect, before, values[channel]));
    }
    Shown = shown;
    HasRow = true;
}

QRect ReadoutPanel::ChangedPart(const QRect& line, const QString& before, const QString& after) const
{
    const QString was = ValueColumn(before);
    const QString is = ValueColumn(after);
    // Where either text cannot be drawn cell by cell, everything from the value column to the
    // line's right end repaints.
    if (!Regular.Drawable(was) || !Regular.Drawable(is))
        return line.adjusted(ValueLeft() - line.left(), 0, 0, 0);
    const auto [left, right] = Regular.InkColumns(ValueLeft(), ChangedCells(was, is));
    return QRect(QPoint(left, line.top()), QPoint(right, line.bottom())).intersected(line);
}

QString ReadoutPanel::Text() const
{
    QStringList lines = Title;
    if (HasRow) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            lines += QStringLiteral("%1 %2").arg(ChannelLabel(channel), ValueColumn(Values[channel]));
    }
    return lines.join(QLatin1Char('\n'));
}

QSize ReadoutPanel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Sized for the widest expected line (square, "ChF", a ten-character value) and for three
    // title lines plus the channels.
    const int width = metrics.horizontalAdvance(QStringLiteral("\u25A0 ChF  -1000.0000 V ")) + 2 * kMargin;
    return {width, metrics.lineSpacing() * (kTitleLines + static_cast<int>(kChannelCount)) + 2 * kMargin};
}

QRect ReadoutPanel::LineRect(int line) const
{
    const int spacing = fontMetrics().lineSpacing();
    return {0, kMargin + line * spacing, width(), spacing};
}

int ReadoutPanel::ValueLeft() const
{
    const QFontMetrics metrics(font());
    // The swatch is a square of three quarters of the ascent: an ascent of 12 gives 9 pixels.
    const int swatch = metrics.ascent() * 3 / 4;
    return kMargin + swatch + metrics.horizontalAdvance(QStringLiteral(" ChF "));
}

void ReadoutPanel::TakeFont()
{
    Regular.Take(font());
    QFont bold = font();
    bold.setBold(true);
    Bold.Take(bold);
}

void ReadoutPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        TakeFont();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
}

void ReadoutPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect exposed = event->rect();
    const int spacing = metrics.lineSpacing();
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    int line = 0;
    for (qsizetype at = 0; at < TitleText.size(); ++at, ++line) {
        if (!LineRect(line).intersects(exposed))
            continue;
        const QPointF baseline(kMargin, kMargin + line * spacing + metrics.ascent());
        // The bold cell font takes a baseline; when it cannot draw the line, the static text,
        // placed by its top, is drawn instead.
        if (!Bold.Draw(painter, baseline, Title[at]))
            painter.drawStaticText(kMargin, kMargin + line * spacing, TitleText[at]);
    }
    if (!HasRow)
        return;
    painter.setFont(font());
    const int swatch = metrics.ascent() * 3 / 4;
    const int labelLeft = kMargin + swatch + metrics.horizontalAdvance(QLatin1Char(' '));
    const int valueLeft = ValueLeft();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel, ++line) {
        const QRect rect = LineRect(line);
        // Taken from the exposed region rather than its bounding rectangle, so updates on
        // far-apart lines leave the lines between alone.
        const QRect reach = event->region().intersected(rect).boundingRect();
        if (reach.isEmpty())
            continue;
        const int top = rect.top();
        const QColor& text = Shown[channel] ? palette().color(QPalette::WindowText) : kGrey;
        // A new value alone exposes only its own column, or less.
        if (reach.left() < valueLeft) {
            // The swatch's bottom sits on the baseline at top + ascent; a hidden channel's swatch
            // is grey.
            painter.fillRect(
                kMargin, top + metrics.ascent() - swatch, swatch, swatch, Shown[channel] ? Colours[channel] : kGrey);
            painter.setPen(text);
            painter.drawStaticText(labelLeft, top, LabelText[channel]);
        }
        painter.setPen(text);
        const QString value = ValueColumn(Values[channel]);
        const QPointF baseline(valueLeft, top + metrics.ascent());
        if (!Regular.Draw(painter, baseline, value, reach))
            painter.drawText(baseline, value);
    }
}

} // namespace pellomir::view
