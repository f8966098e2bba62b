/*
 * A scroll area around one rich-text label shows the cursors' table and the measurements beneath
 * it. Show turns the lines into HTML in a pre block, with a coloured swatch before each channel's
 * line and the head lines in bold. It rebuilds only when the lines change or the panel was hidden.
 * While the panel is shown its minimum width only grows; Hide resets that width and forgets the
 * lines. WidthFor gives the width of some lines before they are shown.
 */
#include "viewer/CursorPanel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>

namespace pellomir::view {

CursorPanel::CursorPanel(QWidget* parent)
    : QScrollArea(parent)
    , Label(new QLabel)
{
    setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling: the width is set by the minimum width in Show, and only the height
    // scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Label->setTextFormat(Qt::RichText);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label->setContentsMargins(4, 4, 4, 4);
    Label->setBackgroundRole(QPalette::Window);
    setBackgroundRole(QPalette::Window);
    setWidget(Label);
    // A fixed horizontal policy, so the panel takes the width sizeHint() gives, which is its
    // minimum width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Black swatches until SetColours is called.
    Colours.fill(Qt::black);
}

std::vector<TableLine> CursorPanel::Lines(const QStringList& lines, int headLines)
{
    std::vector<TableLine> table;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const qsizetype channel = line - headLines;
        table.push_back({lines[line],
            channel >= 0 && channel < static_cast<qsizetype>(kChannelCount)
                ? std::optional(static_cast<std::size_t>(channel))
                : std::nullopt,
            line < headLines});
    }
    return table;
}

void CursorPanel::Show(const QStringList& lines, int headLines)
{
    Show(Lines(lines, headLines));
}

void CursorPanel::Show(const std::vector<TableLine>& table, const std::vector<TableLine>& measurements)
{
    const auto same = [](const std::vector<TableLine>& one, const std::vector<TableLine>& two) {
        return std::equal(one.begin(), one.end(), two.begin(), two.end(), [](const TableLine& a, const TableLine& b) {
            return a.Text == b.Text && a.Channel == b.Channel && a.Head == b.Head;
        });
    };
    // A hidden panel is always rebuilt and shown, even for the same lines.
    if (!isHidden() && same(table, Table) && same(measurements, Measurements))
        return;
    Table = table;
    Measurements = measurements;
    std::vector<TableLine> lines = table;
    lines.insert(lines.end(), measurements.begin(), measurements.end());
    // The pre block keeps the aligned blanks; each text is escaped, so a '<' in a line is shown as
    // it stands.
    QString html = QStringLiteral("<pre style=\"margin:0\">");
    for (const TableLine& line : lines) {
        // A swatch of the channel's colour before its line; blanks before the rest.
        if (line.Channel)
            html += QStringLiteral("<span style=\"color:%1\">&#9632;</span> ").arg(Colours[*line.Channel].name());
        else
            html += QStringLiteral("  ");
        if (line.Head)
            html += QStringLiteral("<b>%1</b>").arg(line.Text.toHtmlEscaped());
        else
            html += line.Text.toHtmlEscaped();
        html += QLatin1Char('\n');
    }
    html += QStringLiteral("</pre>");
    Label->setText(html);
    // Room for the scroll bar whether it shows or not: it comes and goes
    // with the window's height, the width stays.
    const int width = Label->sizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    // The larger of the old and new width, so a narrower table leaves the panel as wide as it was.
    setMinimumWidth(std::max(minimumWidth(), width));
    show();
}

QSize CursorPanel::sizeHint() const
{
    // The width is the minimum width, so the layout gives the panel no more than that.
    return {minimumWidth(), Label->sizeHint().height()};
}

QString CursorPanel::PlainText(const std::vector<TableLine>& lines)
{
    QStringList texts;
    for (const TableLine& line : lines)
        texts += line.Text;
    // The plain text has no swatches and no bold, only the lines joined by newlines.
    return texts.join(QLatin1Char('\n'));
}

int CursorPanel::WidthFor(const QStringList& lines) const
{
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    // The swatch and its blank before each line, as Show() draws them.
    const QFontMetrics metrics(Label->font());
    const QMargins margins = Label->contentsMargins();
    // The longest line is measured as that many '0's in the label's fixed font, after the swatch
    // and its blank, with the label's margins and frame and the scroll bar's room, as Show counts
    // them.
    return metrics.horizontalAdvance(QStringLiteral("\u25A0 ") + QString(longest, QLatin1Char('0'))) + margins.left()
        + margins.right() + 2 * Label->margin() + 2 * Label->frameWidth() + 2 + verticalScrollBar()->sizeHint().width()
        + 2 * frameWidth();
}

void CursorPanel::Hide()
{
    hide();
    // The minimum width goes back to zero, so the next Show starts again from its own table's
    // width; the stored lines are cleared, so that Show rebuilds.
    setMinimumWidth(0);
    Table.clear();
    Measurements.clear();
}

} // namespace pellomir::view
