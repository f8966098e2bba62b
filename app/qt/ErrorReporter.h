#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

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
// raised while the box is shown replaces its text.
class ErrorReporter : public QObject {
    Q_OBJECT

public:
    ErrorReporter(QWidget* window, QString title);

    void Report(const QString& message);

    // The box on screen, or null when none is shown.
    QMessageBox* Box() const;

private:
    QWidget* Window;
    QString Title;
    QPointer<QMessageBox> Shown;
};

// Runs one handler so that no exception reaches Qt's frames: the error goes
// to the reporter instead.
template <class Handler> void Guarded(ErrorReporter& reporter, Handler&& handler) noexcept;

void ReportCurrentException(ErrorReporter& reporter) noexcept;

template <class Handler> void Guarded(ErrorReporter& reporter, Handler&& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ReportCurrentException(reporter);
    }
}

} // namespace pellomir
