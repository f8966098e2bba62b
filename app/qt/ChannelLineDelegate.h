#pragma once

#include "cells/CellFont.h"

#include <QRegion>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <vector>

class QListWidget;

namespace pellomir {

// Draws the channel list's lines. Lines are as high as the layout asks,
// unless the font on this machine needs more; a cut-off descender would hide
// a decimal comma.
//
// The list redraws its lines ten times a second, and mostly only a few digits
// of each change: a line in the list's fixed-pitch font is drawn straight from
// its glyphs, and a changed line asks for a repaint of only the cells that
// changed. A font without fixed pitch, or a character it has no cell for,
// takes the ordinary text layout for the whole line.
class ChannelLineDelegate : public QStyledItemDelegate {
public:
    explicit ChannelLineDelegate(QListWidget* list);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override;

    // The part of a line's rectangle that changes when its text goes from
    // `before` to `after`.
    QRect ChangedPart(const QRect& line, const QString& before, const QString& after) const;
    // The width a line needs to show `text` whole, margins included.
    int LineWidth(const QString& text) const;
    int LineHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CellFont& CellsOf(const QFont& font) const;
    int TextMargin() const;
    void DrawLaidOut(QPainter* painter, const QRect& area, int row, const QString& text, const QFont& font) const;

    QListWidget* List;
    // The region of the paint in progress, which the painter does not tell.
    QRegion Painting;
    mutable CellFont Cells;
    mutable std::vector<QStaticText> Lines;
    mutable QFont LaidOutIn;
};

} // namespace pellomir
