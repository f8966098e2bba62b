#include "ReadoutPanel.h"

#include <QFontDatabase>
#include <QPainter>

namespace pellomir::view {

namespace {

const QColor kGrey(0xc0, 0xc0, 0xc0);

QString ChannelLabel(std::size_t channel)
{
    return QStringLiteral("Ch%1").arg(QString::number(static_cast<int>(channel), 16).toUpper());
}

} // namespace

ReadoutPanel::ReadoutPanel(QWidget* parent)
    : QWidget(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    Colours.fill(Qt::black);
}

void ReadoutPanel::SetColours(const std::array<QColor, kChannelCount>& colours)
{
    Colours = colours;
    update();
}

void ReadoutPanel::ShowMessage(const QString& message)
{
    if (!HasRow && Title.size() == 1 && Title.front() == message)
        return;
    HasRow = false;
    Title = QStringList {message};
    update();
}

void ReadoutPanel::ShowRow(const QStringList& title, const std::array<QString, kChannelCount>& values,
    const std::array<bool, kChannelCount>& shown)
{
    if (HasRow && Title == title && Values == values && Shown == shown)
        return; // nothing to repaint
    HasRow = true;
    Title = title;
    Values = values;
    Shown = shown;
    update();
}

QString ReadoutPanel::Text() const
{
    QStringList lines = Title;
    if (HasRow) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            lines += QStringLiteral("%1 %2 V").arg(ChannelLabel(channel), Values[channel].rightJustified(9));
    }
    return lines.join(QLatin1Char('\n'));
}

QSize ReadoutPanel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(QStringLiteral("\u25A0 ChF  -1000.0000 V ")) + 8;
    return {width, metrics.lineSpacing() * (kTitleLines + static_cast<int>(kChannelCount)) + 8};
}

void ReadoutPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int line = metrics.lineSpacing();
    const int left = 4;
    int baseline = 4 + metrics.ascent();
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QString& title : Title) {
        painter.drawText(left, baseline, title);
        baseline += line;
    }
    if (!HasRow)
        return;
    painter.setFont(font());
    const int swatch = metrics.ascent() * 3 / 4;
    const int textLeft = left + swatch + metrics.horizontalAdvance(QLatin1Char(' '));
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        painter.fillRect(left, baseline - swatch, swatch, swatch, Shown[channel] ? Colours[channel] : kGrey);
        painter.setPen(Shown[channel] ? palette().color(QPalette::WindowText) : kGrey);
        painter.drawText(textLeft, baseline,
            QStringLiteral("%1 %2 V").arg(ChannelLabel(channel), Values[channel].rightJustified(9)));
        baseline += line;
    }
}

} // namespace pellomir::view
