#pragma once

#include "viewer/Search.h"

#include <QWidget>

#include <cstddef>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace pellomir::view {

// The small entries of the status bar that find things: where to go (a row
// or a time), and the channel, level and direction of a crossing. Enter goes
// or finds the next, Shift+Enter the previous, Esc closes; the window does
// the rest.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent);

    enum class Part { GoTo, Crossing };
    // Shown with that part's entry focused and its text selected.
    void Open(Part part);
    void Close();
    bool IsOpen(Part part) const;

    QString GoToText() const;
    std::size_t Channel() const;
    Direction Way() const;
    // The level in volts, in the regional or the plain way of writing
    // decimals, with or without its unit; or why not.
    struct Level {
        std::optional<double> Volts;
        QString Error;
    };
    Level LevelAsked() const;

signals:
    void GoAsked();
    void FindAsked(bool next);
    void Closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* GoToPart = nullptr;
    QLineEdit* GoToEntry = nullptr;
    QWidget* CrossingPart = nullptr;
    QComboBox* ChannelBox = nullptr;
    QLineEdit* LevelEntry = nullptr;
    QComboBox* WayBox = nullptr;
};

} // namespace pellomir::view
