#include "ErrorReporter.h"

#include <LogFile.h>

#include <QFileInfo>
#include <QMessageBox>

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

void ErrorReporter::Report(const QString& message)
{
    if (!Shown) {
        Shown = new QMessageBox(QMessageBox::Critical, Title, QString(), QMessageBox::Ok, Window);
        Shown->setTextFormat(Qt::PlainText);
        Shown->setWindowModality(Qt::NonModal);
    }
    Shown->setText(WithFullStop(message));
    if (!Shown->isVisible())
        Shown->show();
}

QMessageBox* ErrorReporter::Box() const
{
    return Shown && Shown->isVisible() ? Shown.data() : nullptr;
}

void ReportCurrentException(ErrorReporter& reporter) noexcept
{
    try {
        try {
            throw;
        } catch (const FileError& error) {
            reporter.Report(QString::fromLocal8Bit(error.what()));
        } catch (const std::exception& error) {
            reporter.Report(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            reporter.Report(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Not even the report could be made (out of memory): the loop goes on.
    }
}

} // namespace pellomir
