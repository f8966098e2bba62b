#pragma once

#include <ErrorBox.h>

#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace pellomir {

// The application title of the executable at this path (ErrorBox.h).
QString ApplicationTitle(const QString& executablePath);

// Shows errors that escape the window's handlers in the one box ErrorBox.h
// rules over. It blocks nothing: a disk that fails on every tick would
// otherwise stack a modal box every 100 ms and keep the user from ever
// reaching Stop. The box never takes the keyboard from the window, so Esc
// still stops a failing run.
class ErrorReporter : public QObject {
    Q_OBJECT

public:
    using Origin = ErrorOrigin;

    ErrorReporter(QWidget* window, QString title);

    void Report(const QString& message, Origin origin = Origin::UserAction);
    void RowWritten() { Apply(Rules.RowWritten()); }
    void RunStarted() { Apply(Rules.RunStarted()); }

    // The box on screen, or null when none is shown.
    QMessageBox* Box() const;

private:
    void Apply(BoxChange change);
    void Closed();

    QWidget* Window;
    QString Title;
    QPointer<QMessageBox> Shown;
    ErrorBoxRules<char16_t> Rules;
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
