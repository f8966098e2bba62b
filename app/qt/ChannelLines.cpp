#include "app/qt/ChannelLines.h"

#include "app/qt/ChannelLineDelegate.h"
#include "app/qt/QtText.h"

#include "app/Layout.h"

#include <QAccessible>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>

namespace pellomir {

namespace {

// A channel line is the core's ASCII and the system's decimal separator; only
// a separator outside ASCII needs the system's decoding.
QString FromChannelLine(const std::string& line)
{
    const bool ascii
        = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) : FromSystemText(line);
}

} // namespace

ChannelLines::ChannelLines(QListWidget* list)
    : List(list)
    , Drawer(new ChannelLineDelegate(list))
{
    // Where this family is missing, the hints still pick a fixed-pitch face;
    // the named ones are compact enough for sixteen lines in the list.
    QFont font;
    font.setFamilies({QString::fromUtf8(layout::kListFont.Family.data(), layout::kListFont.Family.size()),
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPixelSize(-layout::kListFont.Height);
    List->setFont(font);
    // Every line has the font's height, so a changed line needs no new layout
    // of the list, only a repaint of itself.
    List->setUniformItemSizes(true);
    List->setItemDelegate(Drawer);
}

void ChannelLines::Show(const std::array<std::string, kChannelCount>& lines)
{
    const bool grown = List->count() < static_cast<int>(lines.size());
    while (List->count() < static_cast<int>(lines.size())) {
        Shown[static_cast<std::size_t>(List->count())].clear();
        List->addItem(QString());
    }
    if (grown)
        List->doItemsLayout();
    // The list is told of no new text: it would repaint and lay out each
    // whole line, where only the changed cells are repainted. An assistive
    // technology that listens is told as usual.
    const QSignalBlocker quiet(QAccessible::isActive() ? nullptr : List->model());
    // All lines are as high as the first and follow it without a gap.
    const QRect firstLine = List->visualItemRect(List->item(0));
    for (std::size_t channel = 0; channel < lines.size(); ++channel) {
        if (lines[channel] == Shown[channel])
            continue;
        QListWidgetItem* item = List->item(static_cast<int>(channel));
        const QString before = item->text();
        const QString after = FromChannelLine(lines[channel]);
        item->setText(after);
        Shown[channel] = lines[channel];
        const QRect line = firstLine.translated(0, static_cast<int>(channel) * firstLine.height());
        Changed += Drawer->ChangedPart(line, before, after);
    }
}

void ChannelLines::ShowError(const QString& line)
{
    List->clear();
    List->addItem(line);
}

void ChannelLines::PaintChanged()
{
    if (Changed.isEmpty())
        return;
    List->viewport()->repaint(Changed);
    Changed = QRegion();
}

QSize ChannelLines::LeastSize(const std::string& widestLine) const
{
    const int frame = 2 * List->frameWidth();
    return {Drawer->LineWidth(FromChannelLine(widestLine)) + frame,
        static_cast<int>(kChannelCount) * Drawer->LineHeight() + frame};
}

} // namespace pellomir
