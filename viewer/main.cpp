#include "ViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

bool NoDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool desktop = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return desktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    if (NoDisplay()) {
        std::fputs(
            "pellomir-view: no display to show the plot on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellomir-view"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Plots the 16 channels of a Pellomir log as it grows."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("The log to follow (default Log.csv in the working folder)."), QStringLiteral("[FILE]"));
    if (!options.parse(QApplication::arguments())) {
        std::fprintf(stderr, "pellomir-view: %s\n", qPrintable(options.errorText()));
        return 2;
    }
    if (options.isSet(QStringLiteral("help")))
        options.showHelp(0);
    if (options.isSet(QStringLiteral("version")))
        options.showVersion();
    const QStringList files = options.positionalArguments();
    if (files.size() > 1) {
        std::fputs("pellomir-view: give one log file at most.\n", stderr);
        return 2;
    }

    pellomir::view::ViewerWindow window(files.isEmpty() ? QStringLiteral("Log.csv") : files.front());
    window.show();
    return QApplication::exec();
}
