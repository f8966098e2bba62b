#include "MainUnit.h"

#include <QApplication>

#include <cstdio>

namespace {

// Qt aborts when it finds no display; say plainly what is missing instead.
bool DisplayMissing()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool onDesktop = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return onDesktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    if (DisplayMissing()) {
        std::fputs(
            "pellomir: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    pellomir::TMainForm form;
    pellomir::MainForm = &form;
    form.show();
    return QApplication::exec();
}
