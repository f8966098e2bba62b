#include "ErrorReporter.h"

#include "QtText.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <exception>
#include <utility>

namespace pellomir {

QString ApplicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype stop = name.indexOf(u'.');
    if (stop >= 0)
        name.truncate(stop);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

ErrorReporter::ErrorReporter(QWidget* window, QString title)
    : QObject(window)
    , Window(window)
    , Title(std::move(title))
{
}

void ErrorReporter::Report(const QString& message, Origin origin)
{
    const QString text = WithFullStop(message);
    if (origin == Origin::Tick && Dismissed.contains(text))
        return;
    if (!Shown) {
        Shown = new QMessageBox(QMessageBox::Critical, Title, QString(), QMessageBox::Ok, Window);
        Shown->setTextFormat(Qt::PlainText);
        Shown->setWindowModality(Qt::NonModal);
        // A box that took the focus would swallow the Esc meant for Stop.
        Shown->setAttribute(Qt::WA_ShowWithoutActivating);
        connect(Shown.data(), &QMessageBox::finished, this, &ErrorReporter::Closed);
    }
    Shown->setText(text);
    if (!Shown->isVisible())
        Shown->show();
}

void ErrorReporter::Succeeded()
{
    Dismissed.clear();
}

void ErrorReporter::Closed()
{
    if (Shown && !Dismissed.contains(Shown->text()))
        Dismissed.append(Shown->text());
    // The keyboard goes back to the window, where Esc stops the run; not
    // every window manager hands it back by itself.
    // Asked once the box has gone, or the window manager may hand the
    // keyboard to the closing box again.
    if (Window != nullptr)
        QTimer::singleShot(0, Window, [window = Window] { window->activateWindow(); });
}

QMessageBox* ErrorReporter::Box() const
{
    return Shown && Shown->isVisible() ? Shown.data() : nullptr;
}

void ReportCurrentException(ErrorReporter& reporter, ErrorReporter::Origin origin) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            reporter.Report(FromSystemText(error.what()), origin);
        } catch (...) {
            reporter.Report(QStringLiteral("Unknown error"), origin);
        }
    } catch (...) {
        // Not even the report could be made (out of memory): the loop goes on.
    }
}

} // namespace pellomir
