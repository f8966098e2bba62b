#include "viewer/CursorPanel.h"

#include <QFontDatabase>

#include <algorithm>

namespace pellomir::view {

CursorPanel::CursorPanel(QWidget* parent)
    : QLabel(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContentsMargins(4, 4, 4, 4);
    Colours.fill(Qt::black);
}

void CursorPanel::Show(const QStringList& lines, int headLines)
{
    if (lines == Lines)
        return;
    Lines = lines;
    QString html = QStringLiteral("<pre style=\"margin:0\">");
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const qsizetype channel = line - headLines;
        // A swatch of the channel's colour before its line; blanks before the rest.
        if (channel >= 0 && channel < static_cast<qsizetype>(kChannelCount))
            html += QStringLiteral("<span style=\"color:%1\">&#9632;</span> ")
                        .arg(Colours[static_cast<std::size_t>(channel)].name());
        else
            html += QStringLiteral("  ");
        if (line < headLines)
            html += QStringLiteral("<b>%1</b>").arg(lines[line].toHtmlEscaped());
        else
            html += lines[line].toHtmlEscaped();
        html += QLatin1Char('\n');
    }
    html += QStringLiteral("</pre>");
    setText(html);
    setMinimumWidth(std::max(minimumWidth(), sizeHint().width()));
    show();
}

int CursorPanel::WidthFor(const QStringList& lines) const
{
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    // The swatch and its blank before each line, as Show() draws them.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return metrics.horizontalAdvance(QStringLiteral("\u25A0 ") + QString(longest, QLatin1Char('0'))) + margins.left()
        + margins.right() + 2 * margin() + 2 * frameWidth() + 2;
}

void CursorPanel::Hide()
{
    hide();
    setMinimumWidth(0);
    Lines.clear();
}

} // namespace pellomir::view
