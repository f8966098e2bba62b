#pragma once

#include "app/ErrorReports.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace pellomir {

// The application title of the executable at this path (ErrorBox.h).
QString ApplicationTitle(const QString& executablePath);

// The window's one error box, shown and closed as the shared reporting
// (ErrorReports.h) says. It blocks nothing: a disk that fails on every tick
// would otherwise stack a modal box every 100 ms and keep the user from ever
// reaching Stop. The box never takes the keyboard from the window, so Enter
// and Esc still reach Go and Stop while it shows.
class ErrorReporter : public QObject, public ErrorBoxView {
    Q_OBJECT

public:
    // `closed` is told when the user closes the box.
    ErrorReporter(QWidget* window, QString title, std::function<void()> closed);

    void ChangeBox(BoxChange change, const std::string& message) override;

    // The box on screen, or null when none is shown.
    QMessageBox* Box() const;

private:
    void Closed();
    void GiveKeyboardBack();

    QWidget* Window;
    QString Title;
    std::function<void()> ClosedByUser;
    QPointer<QMessageBox> Shown;
};

} // namespace pellomir
