/*
 * Finds which character cells differ between two texts, and draws fixed-pitch text glyph by glyph.
 * Take reads a font's metrics and maps each Latin-1 code to a glyph, keeping only glyphs with the
 * advance of the digit '0'. Drawable, InkColumns and Draw depend on that map, on CellWidth and on
 * Reach, so Take must run before they give results.
 */
#include "cells/CellFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pellomir {

CellSpan ChangedCells(QStringView before, QStringView after)
{
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype first = 0;
    while (first < common && before[first] == after[first])
        ++first;
    if (first == before.size() && first == after.size())
        return {};
    // Past the shorter text every cell changes; within it, the unchanged
    // tail is left alone.
    qsizetype end = std::max(before.size(), after.size());
    // The loop stops one past first, since before[first] differs; e.g. "105" to "125": first is 1
    // and end drops from 3 to 2, giving [1,2).
    while (end > first + 1 && end <= common && before[end - 1] == after[end - 1])
        --end;
    return {first, end};
}

namespace {

bool IsControl(int code)
{
    // C0 controls, plus DEL through the C1 controls (0x7f to 0x9f).
    return code < 0x20 || (code >= 0x7f && code < 0xa0);
}

} // namespace

void CellFont::Take(const QFont& font)
{
    Taken = font;
    HasFont = true;
    GlyphOf.fill(0);
    CellWidth = 0;
    Reach = 0;
    const QFontMetricsF metrics(font);
    FontAscent = metrics.ascent();
    FontHeight = metrics.height();
    Raw = QRawFont::fromFont(font);
    // Some fixed-pitch faces do not say so; the advances below tell.
    if (!Raw.isValid())
        return;
    constexpr int kCodes = static_cast<int>(std::tuple_size_v<decltype(GlyphOf)>);
    QString latin1(kCodes, QChar());
    for (int code = 0; code < kCodes; ++code)
        latin1[code] = QChar(static_cast<char16_t>(code));
    int count = kCodes;
    // If the codes cannot all be mapped, every glyph stays 0 and CellWidth stays 0, so HasCells
    // and Drawable are false.
    if (!Raw.glyphIndexesForChars(latin1.constData(), kCodes, GlyphOf.data(), &count) || count != kCodes) {
        GlyphOf.fill(0);
        return;
    }
    // The digits' advance is the cell; a glyph that advances otherwise is
    // treated as missing.
    const QList<QPointF> advances = Raw.advancesForGlyphIndexes(QList<quint32>(GlyphOf.begin(), GlyphOf.end()));
    const qreal cell = advances.value('0').x();
    if (cell <= 0 || GlyphOf['0'] == 0) {
        GlyphOf.fill(0);
        return;
    }
    qreal overhang = 0;
    for (int code = 0; code < kCodes; ++code) {
        quint32& glyph = GlyphOf[static_cast<std::size_t>(code)];
        if (IsControl(code) || advances.value(code).x() != cell) {
            glyph = 0;
        } else if (glyph != 0) {
            const QRectF ink = Raw.boundingRect(glyph);
            // Overhang becomes the farthest that any kept glyph's ink extends left of 0 or right
            // of the cell.
            overhang = std::max({overhang, -ink.left(), ink.right() - cell});
        }
    }
    CellWidth = cell;
    // A pixel for the glyph's place between pixels, one for the antialiasing.
    Reach = static_cast<int>(std::ceil(overhang)) + 2;
}

bool CellFont::Drawable(QStringView text) const
{
    return CellWidth > 0 && std::all_of(text.begin(), text.end(), [this](QChar c) {
        return c.unicode() < GlyphOf.size() && GlyphOf[c.unicode()] != 0;
    });
}

std::pair<int, int> CellFont::InkColumns(qreal left, CellSpan cells) const
{
    if (cells.Empty())
        return {0, 0};
    // Widens the span by Reach on both sides and rounds outward; e.g. left 10, cells [2,4), width
    // 8 and Reach 3 give 10+16-3=23 and 10+32+3=45.
    const qreal from = left + static_cast<qreal>(cells.First) * CellWidth - Reach;
    const qreal to = left + static_cast<qreal>(cells.End) * CellWidth + Reach;
    return {static_cast<int>(std::floor(from)), static_cast<int>(std::ceil(to))};
}

bool CellFont::Draw(QPainter& painter, QPointF baseline, QStringView text, const QRect& reach)
{
    if (!Drawable(text))
        return false;
    Indexes.clear();
    Positions.clear();
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t code = text[at].unicode();
        const qreal left = baseline.x() + static_cast<qreal>(at) * CellWidth;
        // A cell is kept when its ink, widened by Reach, overlaps the rect's columns from left to
        // right inclusive; an invalid rect keeps every cell.
        const bool reached
            = !reach.isValid() || (left + CellWidth + Reach > reach.left() && left - Reach < reach.right() + 1);
        if (code == u' ' || !reached)
            continue; // nothing to draw
        Indexes.append(GlyphOf[code]);
        Positions.append(QPointF(left, baseline.y()));
    }
    if (Indexes.isEmpty())
        return true;
    Run.setRawFont(Raw);
    Run.setGlyphIndexes(Indexes);
    Run.setPositions(Positions);
    painter.drawGlyphRun(QPointF(), Run);
    Run.clear(); // the lists are ours again, to refill without a copy
    return true;
}

} // namespace pellomir
