#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace pellomir {

// The application title: the executable's file name without folder, cut at
// its first full stop, every letter after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// Ends the message with a full stop when its last character sorts above one.
QString WithFullStop(const QString& message);

// Shows errors that escape the window's handlers. One box at most, and it
// blocks nothing: a disk that fails on every tick would otherwise stack a
// modal box every 100 ms and keep the user from ever reaching Stop. An error
// raised while the box is shown replaces its text. The box never takes the
// keyboard from the window, so Esc still stops a failing run.
class ErrorReporter : public QObject {
    Q_OBJECT

public:
    // Who met the error: the user's own action always gets its answer; the
    // tick repeats itself, so a failure the user has closed the box on stays
    // quiet until something has succeeded since.
    enum class Origin { UserAction, Tick };

    ErrorReporter(QWidget* window, QString title);

    void Report(const QString& message, Origin origin = Origin::UserAction);
    // A row was written or a run began: closed boxes may come back.
    void Succeeded();

    // The box on screen, or null when none is shown.
    QMessageBox* Box() const;

private:
    void Closed();

    QWidget* Window;
    QString Title;
    QPointer<QMessageBox> Shown;
    QStringList Dismissed; // texts of boxes the user closed since the last success
};

void ReportCurrentException(ErrorReporter& reporter, ErrorReporter::Origin origin) noexcept;

// Runs one handler so that no exception reaches Qt's frames: the error goes
// to the reporter instead. True when the handler ran to its end.
template <class Handler>
bool Guarded(ErrorReporter& reporter, Handler&& handler,
    ErrorReporter::Origin origin = ErrorReporter::Origin::UserAction) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException(reporter, origin);
        return false;
    }
}

} // namespace pellomir
