#include "MainUnit.h"

#include <Version.h>

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Qt aborts when it finds no display; say plainly what is missing instead.
bool DisplayMissing()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool onDesktop = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return onDesktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While the toolkit starts, its messages are held back: a display that does
// not answer ends the program with one line of its own and status 1 instead
// of the toolkit's abort; otherwise they are passed on once it has started.
struct StartMessages {
    QtMessageHandler Previous = nullptr;
    std::vector<std::pair<QtMsgType, std::string>> Held;
};
StartMessages startMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display
            = qEnvironmentVariableIsEmpty("DISPLAY") ? qgetenv("WAYLAND_DISPLAY") : qgetenv("DISPLAY");
        std::fprintf(
            stderr, "pellomir: cannot show the window: the display \"%s\" does not answer.\n", display.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    startMessages.Held.emplace_back(type, message.toStdString());
}

void PassOnStartMessages()
{
    qInstallMessageHandler(startMessages.Previous);
    for (const auto& [type, text] : startMessages.Held) {
        const QString message = QString::fromStdString(text);
        startMessages.Previous(type, QMessageLogContext(), message);
    }
    startMessages.Held.clear();
}

} // namespace

int main(int, char* argv[])
{
    // Board names and numbers follow the user's locale (the toolkit would
    // set it too; the core's text code relies on it).
    std::setlocale(LC_ALL, "");

    if (DisplayMissing()) {
        std::fputs(
            "pellomir: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", stderr);
        return 1;
    }

    // The program takes no command line: the toolkit sees the program's name
    // alone, so its own options (-reverse, -style, -platform ...) do nothing.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    startMessages.Previous = qInstallMessageHandler(HoldStartMessage);
    QApplication application(toolkitArgc, toolkitArgv);
    PassOnStartMessages();
    QApplication::setApplicationVersion(QStringLiteral(PELLOMIR_VERSION));

    pellomir::TMainForm form;
    pellomir::MainForm = &form;
    form.show();
    return QApplication::exec();
}
