#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QStringView>

#include <array>
#include <utility>

class QPainter;

namespace pellomir {

// The cells, counted in characters from the text's start, that differ
// between two texts: [First, End), empty when the texts are equal.
struct CellSpan {
    qsizetype First = 0;
    qsizetype End = 0;

    bool Empty() const { return First >= End; }
    friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

CellSpan ChangedCells(QStringView before, QStringView after);

// Draws text of a fixed-pitch font straight from its glyphs, a cell per
// character: no text layout and no shaping, since the font maps each
// character to one glyph and every glyph advances the same. Text that
// changes a few characters at a time can then repaint only their cells, and
// a paint draws only the glyphs its region reaches.
//
// A character counts as drawable when the font has a glyph for it with the
// digits' advance; control characters never are. Text with any other
// character is left to the ordinary text layout.
class CellFont {
public:
    CellFont() = default;
    explicit CellFont(const QFont& font) { Take(font); }

    void Take(const QFont& font);
    bool Holds(const QFont& font) const { return HasFont && Taken == font; }

    // False when the font has no fixed cells at all (a proportional face).
    bool HasCells() const { return CellWidth > 0; }
    qreal Advance() const { return CellWidth; }
    // How far a glyph's ink may reach past its cell, in whole pixels,
    // antialiasing included.
    int Overhang() const { return Reach; }
    qreal Ascent() const { return FontAscent; }
    qreal Height() const { return FontHeight; }

    bool Drawable(QStringView text) const;

    // The columns, from `left` (where the text starts) to the end, that the
    // ink of `cells` may cover: what their repaint must take in.
    std::pair<int, int> InkColumns(qreal left, CellSpan cells) const;

    // Draws `text` from the left end of its baseline; when `reach` is given,
    // only the cells whose ink reaches into it. False, drawing nothing, when
    // a character is not drawable.
    bool Draw(QPainter& painter, QPointF baseline, QStringView text, const QRect& reach = {});

private:
    QFont Taken;
    bool HasFont = false;
    QRawFont Raw;
    // Glyph of each Latin-1 character, 0 where it is not drawable.
    std::array<quint32, 256> GlyphOf {};
    qreal CellWidth = 0;
    qreal FontAscent = 0;
    qreal FontHeight = 0;
    int Reach = 0;
    // Kept between draws so that their storage is reused.
    QList<quint32> Indexes;
    QList<QPointF> Positions;
    QGlyphRun Run;
};

} // namespace pellomir
