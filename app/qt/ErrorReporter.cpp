#include "app/qt/ErrorReporter.h"

#include "app/qt/QtText.h"

#include <QMessageBox>
#include <QTimer>

#include <utility>

namespace pellomir {

QString ApplicationTitle(const QString& executablePath)
{
    const std::u16string path = executablePath.toStdU16String();
    return QString::fromStdU16String(pellomir::ApplicationTitle<char16_t>(path, u"/",
        [](const std::u16string& rest) { return QString::fromStdU16String(rest).toLower().toStdU16String(); }));
}

ErrorReporter::ErrorReporter(QWidget* window, QString title, std::function<void()> closed)
    : QObject(window)
    , Window(window)
    , Title(std::move(title))
    , ClosedByUser(std::move(closed))
{
}

void ErrorReporter::ChangeBox(BoxChange change, const std::string& message)
{
    switch (change) {
    case BoxChange::None:
        return;
    case BoxChange::Close:
        // Hidden, not finished: the user did not dismiss this text.
        if (Shown) {
            const bool hadKeyboard = Shown->isActiveWindow();
            Shown->hide();
            if (hadKeyboard)
                GiveKeyboardBack();
        }
        return;
    case BoxChange::Show:
    case BoxChange::Retext:
        break;
    }
    if (!Shown) {
        Shown = new QMessageBox(QMessageBox::Critical, Title, QString(), QMessageBox::Ok, Window);
        Shown->setTextFormat(Qt::PlainText);
        Shown->setWindowModality(Qt::NonModal);
        // A box that took the focus would swallow the Enter and Esc meant for
        // Go and Stop.
        Shown->setAttribute(Qt::WA_ShowWithoutActivating);
        connect(Shown.data(), &QMessageBox::finished, this, &ErrorReporter::Closed);
    }
    Shown->setText(FromSystemText(message));
    if (!Shown->isVisible())
        Shown->show();
}

void ErrorReporter::Closed()
{
    if (ClosedByUser)
        ClosedByUser();
    GiveKeyboardBack();
}

void ErrorReporter::GiveKeyboardBack()
{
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

} // namespace pellomir
