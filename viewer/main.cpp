#include "ViewerWindow.h"

#include <StandardDescriptors.h>
#include <ToolkitStart.h>

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Help and version are answered with no display at all.
bool AsksForHelpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false;
        for (const std::string_view name : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (argument == name)
                return true;
    }
    return false;
}

// The log to follow, or the exit status when the command line ends the program.
std::optional<int> ReadCommandLine(QString& file)
{
    QCoreApplication::setApplicationName(QStringLiteral("pellomir-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Plots the 16 channels of a Pellomir log as it grows."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("The log to follow (default Log.csv in the working folder)."), QStringLiteral("[FILE]"));
    if (!options.parse(QCoreApplication::arguments())) {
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
    file = files.isEmpty() ? QStringLiteral("Log.csv") : files.front();
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // A closed standard error would be taken by the display's socket.
    pellomir::FillClosedStandardDescriptors();

    QString file;
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication application(argc, argv);
        return ReadCommandLine(file).value_or(0);
    }
    if (pellomir::DisplayMissing()) {
        pellomir::ToolkitStart::SayNoDisplay("pellomir-view", "the plot");
        return 1;
    }

    pellomir::ToolkitStart start("pellomir-view", "the plot");
    QApplication application(argc, argv);
    start.Started();
    if (const std::optional<int> status = ReadCommandLine(file))
        return *status;

    pellomir::view::ViewerWindow window(file);
    window.show();
    return QApplication::exec();
}
