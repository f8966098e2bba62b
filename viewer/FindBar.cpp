/*
 * Builds the status-bar strip of two halves, a go-to entry and a crossing search (channel,
 * direction, level), and shows one half at a time. It acts on nothing itself: it tells the window
 * through GoAsked, FindAsked and Closed, and the window then reads GoToText, Channel, Way and
 * LevelAsked. The only reading done here is of the level, into volts or a message for the user.
 */
#include "viewer/FindBar.h"

#include "acquisition/Channels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <cmath>

namespace pellomir::view {

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    GoToPart = new QWidget(this);
    auto* goTo = new QHBoxLayout(GoToPart);
    goTo->setContentsMargins(0, 0, 0, 0);
    GoToEntry = new QLineEdit(GoToPart);
    GoToEntry->setPlaceholderText(QStringLiteral("row, 12.5 s or 14:30:05"));
    GoToEntry->setToolTip(QStringLiteral("A row number, a time since the start (12.5 s, 10 min) or a time of day "
                                         "(14:30:05); Enter goes there, Esc closes"));
    auto* goToLabel = new QLabel(QStringLiteral("&Go to:"), GoToPart);
    goToLabel->setBuddy(GoToEntry);
    goTo->addWidget(goToLabel);
    goTo->addWidget(GoToEntry);
    layout->addWidget(GoToPart);

    CrossingPart = new QWidget(this);
    auto* crossing = new QHBoxLayout(CrossingPart);
    crossing->setContentsMargins(0, 0, 0, 0);
    ChannelBox = new QComboBox(CrossingPart);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        ChannelBox->addItem(QStringLiteral("Ch") + QString::number(channel, 16).toUpper());
    WayBox = new QComboBox(CrossingPart);
    // Each direction rides as the item's data, so Way() reads it back whatever the order of the
    // items.
    WayBox->addItem(QStringLiteral("rising"), static_cast<int>(Direction::Rising));
    WayBox->addItem(QStringLiteral("falling"), static_cast<int>(Direction::Falling));
    WayBox->addItem(QStringLiteral("either way"), static_cast<int>(Direction::Either));
    LevelEntry = new QLineEdit(CrossingPart);
    LevelEntry->setPlaceholderText(QStringLiteral("volts"));
    LevelEntry->setToolTip(QStringLiteral("The level to find crossings of; Enter or F3 finds the next, "
                                          "Shift+Enter or Shift+F3 the previous, Esc closes"));
    auto* findLabel = new QLabel(QStringLiteral("&Find"), CrossingPart);
    // The label's shortcut lands on the channel box, while Open puts the focus on the level entry.
    findLabel->setBuddy(ChannelBox);
    crossing->addWidget(findLabel);
    crossing->addWidget(ChannelBox);
    crossing->addWidget(WayBox);
    crossing->addWidget(new QLabel(QStringLiteral("through"), CrossingPart));
    crossing->addWidget(LevelEntry);
    crossing->addWidget(new QLabel(QStringLiteral("V"), CrossingPart));
    layout->addWidget(CrossingPart);

    // Enter in the go-to entry goes through returnPressed; Enter in the crossing half is taken in
    // keyPressEvent instead.
    connect(GoToEntry, &QLineEdit::returnPressed, this, &FindBar::GoAsked);
    // Hidden until Open.
    hide();
}

void FindBar::Open(Part part)
{
    // Only the asked part is left visible, so IsOpen and keyPressEvent can tell which half is in
    // use.
    GoToPart->setVisible(part == Part::GoTo);
    CrossingPart->setVisible(part == Part::Crossing);
    show();
    QLineEdit* entry = part == Part::GoTo ? GoToEntry : LevelEntry;
    entry->setFocus(Qt::ShortcutFocusReason);
    // Selected so that typing replaces the last entry, and Enter alone repeats it.
    entry->selectAll();
}

void FindBar::Close()
{
    // Closed is emitted only when the bar was shown, so closing twice tells the window once.
    if (isHidden())
        return;
    hide();
    emit Closed();
}

bool FindBar::IsOpen(Part part) const
{
    return !isHidden() && !(part == Part::GoTo ? GoToPart : CrossingPart)->isHidden();
}

QString FindBar::GoToText() const
{
    return GoToEntry->text();
}

std::size_t FindBar::Channel() const
{
    // A current index of -1 (no item chosen) is taken as channel 0.
    return static_cast<std::size_t>(std::max(0, ChannelBox->currentIndex()));
}

Direction FindBar::Way() const
{
    return static_cast<Direction>(WayBox->currentData().toInt());
}

FindBar::Level FindBar::LevelAsked() const
{
    QString text = LevelEntry->text().trimmed();
    // The unit is dropped before reading: " 2,5 v " becomes "2,5".
    if (text.endsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        text = text.chopped(1).trimmed();
    bool read = false;
    double volts = QLocale().toDouble(text, &read);
    // Text the user's locale cannot read is tried again the plain C way, with a point as the
    // decimal sign.
    if (!read)
        volts = QLocale::c().toDouble(text, &read);
    // Infinite or not-a-number results are refused like unreadable text.
    if (read && std::isfinite(volts))
        return {volts, {}};
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("Give the level to find crossings of, in volts, such as 2.5.")};
    // The message quotes the entry as typed, unit included.
    return {std::nullopt,
        QStringLiteral("'%1' is no level: give it in volts, such as 2.5.").arg(LevelEntry->text().trimmed())};
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        Close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter finds only while the crossing half is shown: plain Enter asks for the next
        // crossing, with Shift for the previous; otherwise the key goes on to the base class.
        if (!CrossingPart->isHidden()) {
            emit FindAsked(!(event->modifiers() & Qt::ShiftModifier));
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pellomir::view
