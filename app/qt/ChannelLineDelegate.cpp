/*
 * Draws the channel list's lines and tells ChannelLines which pixels a text change touches. The
 * event filter records each viewport paint's region before the view paints its items, and paint
 * uses it to draw only the cells inside it. Text in a drawable fixed-pitch font goes through the
 * cached CellFont; other text goes through one cached QStaticText per row. ChangedPart, LineWidth
 * and paint all share TextMargin, so repaint rectangles line up with the drawn glyphs.
 */
#include "app/qt/ChannelLineDelegate.h"

#include "app/Layout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace pellomir {

ChannelLineDelegate::ChannelLineDelegate(QListWidget* list)
    : QStyledItemDelegate(list)
    , List(list)
{
    // The viewport's Paint events reach eventFilter before the view paints, which fills Painting.
    list->viewport()->installEventFilter(this);
}

QSize ChannelLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At least kListItemHeight (11), or more when the font is taller.
    size.setHeight(std::max(layout::kListItemHeight, option.fontMetrics.height()));
    return size;
}

QRect ChannelLineDelegate::ChangedPart(const QRect& line, const QString& before, const QString& after) const
{
    const CellFont& cells = CellsOf(List->font());
    // A character without a cell forces a repaint of the whole line.
    if (!cells.Drawable(before) || !cells.Drawable(after))
        return line;
    const CellSpan changed = ChangedCells(before, after);
    // Identical texts add nothing to the repaint region.
    if (changed.Empty())
        return {};
    const auto [left, right] = cells.InkColumns(line.left() + TextMargin(), changed);
    // Ink that overhangs the line is cut back to the line.
    return QRect(QPoint(left, line.top()), QPoint(right, line.bottom())).intersected(line);
}

int ChannelLineDelegate::LineWidth(const QString& text) const
{
    const CellFont& cells = CellsOf(List->font());
    // With a 7-pixel advance, a 20-character line takes 140 plus twice the margin.
    const qreal width = cells.Drawable(text) ? cells.Advance() * static_cast<qreal>(text.size())
                                             : QFontMetricsF(List->font()).horizontalAdvance(text);
    // Rounding up keeps a fractional advance from cutting off the last glyph.
    return static_cast<int>(std::ceil(width)) + 2 * TextMargin();
}

int ChannelLineDelegate::LineHeight() const
{
    return std::max(layout::kListItemHeight, QFontMetrics(List->font()).height());
}

void ChannelLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const
{
    // A line the paint's region misses would be clipped away whole.
    const bool onScreen = painter->device() == List->viewport();
    // Painting to another device has no recorded region, so every line is drawn there.
    if (onScreen && !Painting.intersects(given.rect))
        return;
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

    // Background, selection and focus as the style draws them, without the
    // text. A plain line (not selected, current, pointed at, checked or with
    // an icon) has only the panel; the style draws nothing else for it, and
    // finds that out at some cost.
    const QString text = option.text;
    // With the text cleared the style draws only the backgrounds; the text is drawn below.
    option.text.clear();
    constexpr QStyle::State kMarked = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    constexpr QStyleOptionViewItem::ViewItemFeatures kExtras
        = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if (!(option.state & kMarked) && !(option.features & kExtras))
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    else
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

    // The same colour group the style would pick: disabled, active window or inactive window.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (option.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                               : QPalette::Inactive;
    const QPalette::ColorRole role
        = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const int margin = TextMargin();
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);

    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, role));
    CellFont& cells = CellsOf(option.font);
    if (cells.Drawable(text)) {
        // Only the cells the paint's region reaches; the rest are on screen already.
        const QRect reach = onScreen ? Painting.intersected(area).boundingRect() : area;
        // Nothing of this line's text lies in the region being painted.
        if (reach.isEmpty())
            return;
        // Centres the cell height in the line and rounds the baseline to a whole pixel.
        const qreal baseline = std::round(area.top() + (area.height() - cells.Height()) / 2.0 + cells.Ascent());
        // A line longer than the list is wide is cut at the list's margin.
        const bool pastTheEdge
            = area.left() + static_cast<qreal>(text.size()) * cells.Advance() + cells.Overhang() > area.right() + 1;
        if (pastTheEdge) {
            painter->save();
            painter->setClipRect(area, Qt::IntersectClip);
        }
        cells.Draw(*painter, QPointF(area.left(), baseline), text, reach);
        if (pastTheEdge)
            painter->restore();
    } else {
        painter->save();
        painter->setClipRect(area, Qt::IntersectClip);
        DrawLaidOut(painter, area, index.row(), text, option.font);
        painter->restore();
    }
}

bool ChannelLineDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == List->viewport())
        Painting = static_cast<QPaintEvent*>(event)->region();
    return false;
}

CellFont& ChannelLineDelegate::CellsOf(const QFont& font) const
{
    // A single CellFont is kept and rebuilt only when the font changes.
    if (!Cells.Holds(font))
        Cells.Take(font);
    return Cells;
}

int ChannelLineDelegate::TextMargin() const
{
    // One pixel beyond the style's focus frame margin.
    return List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1;
}

void ChannelLineDelegate::DrawLaidOut(
    QPainter* painter, const QRect& area, int row, const QString& text, const QFont& font) const
{
    // A negative row shares slot 0.
    row = std::max(row, 0);
    if (Lines.size() <= static_cast<std::size_t>(row))
        Lines.resize(static_cast<std::size_t>(row) + 1);
    QStaticText& line = Lines[static_cast<std::size_t>(row)];
    if (line.text() != text || LaidOutIn != font) {
        // A font change empties every cached row, so each is laid out again the next time it
        // paints.
        if (LaidOutIn != font) {
            LaidOutIn = font;
            for (QStaticText& other : Lines)
                other.setText(QString());
        }
        line.setTextFormat(Qt::PlainText);
        line.setText(text);
        // Laid out once and reused while the row's text and the font stay the same.
        line.prepare(QTransform(), font);
    }
    const qreal top = area.top() + (area.height() - line.size().height()) / 2.0;
    painter->drawStaticText(QPointF(area.left(), top), line);
}

} // namespace pellomir
