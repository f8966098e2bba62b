#pragma once

#include "cells/CellFont.h"
#include "acquisition/Channels.h"

#include <QColor>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>

namespace pellomir::view {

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
    static constexpr int kTitleLines = 3; // the row, its date, its time
    static constexpr int kMargin = 4;

    void SetTitle(const QStringList& title);
    // A line of the panel, from the top: the title's, then the channels'.
    QRect LineRect(int line) const;
    // Where a channel's value starts across the panel.
    int ValueLeft() const;
    void TakeFont();
    // The part of a channel's line that a new value changes.
    QRect ChangedPart(const QRect& line, const QString& before, const QString& after) const;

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
