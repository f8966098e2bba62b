#pragma once

#include <Channels.h>

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>

namespace pellomir::view {

// Draws text of a fixed-pitch font straight from its glyphs, a cell per
// character, without laying it out.
class CellFont {
public:
    void Take(const QFont& font);
    // Draws `text` from the left end of its baseline, only the cells that
    // reach into `reach` when it is given; false, drawing nothing, when the
    // font has no cell for one of its characters.
    bool Draw(QPainter& painter, QPointF baseline, const QString& text, const QRect& reach = {});
    // The width of a cell, 0 when the font has no cells.
    qreal Advance() const { return CellWidth; }
    // How far a glyph's ink may reach past its cell, in whole pixels.
    int Overhang() const { return Reach; }

private:
    QRawFont Raw;
    // Glyph of each ASCII character, 0 where the font has none or does not
    // give it the digits' advance.
    std::array<quint32, 128> GlyphOf {};
    qreal CellWidth = 0;
    int Reach = 0;
    QList<quint32> Indexes;
    QList<QPointF> Positions;
    QGlyphRun Run;
};

// The values of one row beside the plot, a line per channel with its colour.
// Painted by hand rather than through a rich-text label: it changes with each
// new row, and a label lays its text out anew on every change. The title and
// the channel names are laid out once, when they change; the values, which
// change with every row, are drawn straight from the fixed font's glyphs, one
// per character, with no layout at all. A new row repaints only the title and
// the values that changed, not the channel names beside them.
class ReadoutPanel : public QWidget {
public:
    explicit ReadoutPanel(QWidget* parent = nullptr);

    void SetColours(const std::array<QColor, kChannelCount>& colours);
    void ShowMessage(const QString& message);
    // `title` heads the values; a channel not shown is greyed.
    void ShowRow(const QStringList& title, const std::array<QString, kChannelCount>& values,
        const std::array<bool, kChannelCount>& shown);

    // What is shown, as lines of plain text.
    QString Text() const;
    bool Greyed(std::size_t channel) const { return HasRow && !Shown[channel]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kTitleLines = 2;
    static constexpr int kMargin = 4;

    void SetTitle(const QStringList& title);
    // A line of the panel, from the top: the title's, then the channels'.
    QRect LineRect(int line) const;
    // Where a channel's value starts across the panel.
    int ValueLeft() const;
    void TakeFont();
    // Where, from the left of the values' column, a value's repaint starts.
    int ChangedFrom(const QString& before, const QString& after) const;

    QStringList Title;
    QList<QStaticText> TitleText;
    std::array<QString, kChannelCount> Values;
    std::array<QStaticText, kChannelCount> LabelText;
    std::array<bool, kChannelCount> Shown {};
    CellFont Regular;
    CellFont Bold;
    std::array<QColor, kChannelCount> Colours;
    bool HasRow = false;
};

} // namespace pellomir::view
