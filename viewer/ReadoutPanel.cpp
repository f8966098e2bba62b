#include "ReadoutPanel.h"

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
    return QStringLiteral("Ch%1").arg(QString::number(static_cast<int>(channel), 16).toUpper());
}

QString ValueColumn(const QString& value)
{
    return value.rightJustified(9) + QStringLiteral(" V");
}

QStaticText PlainText(const QString& text)
{
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText); // a title is never markup
    return laidOut;
}

} // namespace

void CellFont::Take(const QFont& font)
{
    GlyphOf.fill(0);
    CellWidth = 0;
    Reach = 0;
    Raw = QRawFont::fromFont(font);
    // Some fixed-pitch faces do not say so; the advances below tell.
    if (!Raw.isValid())
        return;
    QString ascii(static_cast<qsizetype>(GlyphOf.size()), QChar());
    for (qsizetype code = 0; code < ascii.size(); ++code)
        ascii[code] = QChar(static_cast<char16_t>(code));
    int count = static_cast<int>(GlyphOf.size());
    if (!Raw.glyphIndexesForChars(ascii.constData(), static_cast<int>(ascii.size()), GlyphOf.data(), &count)
        || count != ascii.size()) {
        GlyphOf.fill(0);
        return;
    }
    const QList<QPointF> advances = Raw.advancesForGlyphIndexes(QList<quint32>(GlyphOf.begin(), GlyphOf.end()));
    CellWidth = advances.value('0').x();
    qreal overhang = 0;
    for (std::size_t code = 0; code < GlyphOf.size(); ++code) {
        if (code < 32 || code == 127 || advances.value(static_cast<qsizetype>(code)).x() != CellWidth) {
            GlyphOf[code] = 0;
        } else if (GlyphOf[code] != 0) {
            const QRectF ink = Raw.boundingRect(GlyphOf[code]);
            overhang = std::max({overhang, -ink.left(), ink.right() - CellWidth});
        }
    }
    // A pixel for the glyph's place between pixels, one for the antialiasing.
    Reach = static_cast<int>(std::ceil(overhang)) + 2;
}

bool CellFont::Draw(QPainter& painter, QPointF baseline, const QString& text, const QRect& reach)
{
    if (CellWidth <= 0)
        return false;
    Indexes.clear();
    Positions.clear();
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t code = text[at].unicode();
        const quint32 glyph = code < GlyphOf.size() ? GlyphOf[code] : 0;
        if (glyph == 0)
            return false;
        const qreal left = baseline.x() + static_cast<qreal>(at) * CellWidth;
        const bool reached
            = !reach.isValid() || (left + CellWidth + Reach > reach.left() && left - Reach < reach.right() + 1);
        if (code == u' ' || !reached)
            continue; // nothing to draw
        Indexes.append(glyph);
        Positions.append(QPointF(left, baseline.y()));
    }
    Run.setRawFont(Raw);
    Run.setGlyphIndexes(Indexes);
    Run.setPositions(Positions);
    painter.drawGlyphRun(QPointF(), Run);
    Run.clear(); // the lists are ours again, to refill without a copy
    return true;
}

ReadoutPanel::ReadoutPanel(QWidget* parent)
    : QWidget(parent)
{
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
        for (qsizetype line = 0; line < title.size(); ++line) {
            if (Title[line] != title[line])
                update(LineRect(static_cast<int>(line)));
        }
    }
    if (Title != title)
        SetTitle(title);
    const int valueLeft = ValueLeft();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const bool greyChanged = Shown[channel] != shown[channel];
        const bool valueChanged = Values[channel] != values[channel];
        const QString before = Values[channel];
        if (valueChanged)
            Values[channel] = values[channel];
        if (whole || !(greyChanged || valueChanged))
            continue;
        QRect rect = LineRect(static_cast<int>(Title.size() + channel));
        if (!greyChanged)
            rect.setLeft(valueLeft + ChangedFrom(before, values[channel]));
        update(rect);
    }
    Shown = shown;
    HasRow = true;
}

int ReadoutPanel::ChangedFrom(const QString& before, const QString& after) const
{
    // In cells of the fixed font, a new value repaints from its first
    // changed character on.
    if (Regular.Advance() <= 0)
        return 0;
    const QString was = ValueColumn(before);
    const QString is = ValueColumn(after);
    qsizetype same = 0;
    while (same < was.size() && same < is.size() && was[same] == is[same])
        ++same;
    return std::max(0, static_cast<int>(std::floor(static_cast<qreal>(same) * Regular.Advance())) - Regular.Overhang());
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
        const QRect reach = event->region().intersected(rect).boundingRect();
        if (reach.isEmpty())
            continue;
        const int top = rect.top();
        const QColor& text = Shown[channel] ? palette().color(QPalette::WindowText) : kGrey;
        // A new value alone exposes only its own column, or less.
        if (reach.left() < valueLeft) {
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
