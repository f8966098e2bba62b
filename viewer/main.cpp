#include "viewer/CommandLine.h"
#include "viewer/SplitRun.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/StandardDescriptors.h"
#include "qtstart/ToolkitStart.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using pellomir::view::CommandLine;

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The exit status when the command line ends the program: help, version or
// a fault.
std::optional<int> Ends(const CommandLine& line)
{
    switch (line.Do) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(line.Text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "pellomir-view: %s\nTry 'pellomir-view --help' for more information.\n",
            line.Text.toLocal8Bit().constData());
        return 2;
    }
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // A closed standard error would be taken by the display's socket.
    pellomir::FillClosedStandardDescriptors();

    // The whole command line is read before a display is sought: a wrong one
    // is told as such with or without a display.
    const CommandLine line = pellomir::view::ParseCommandLine(Arguments(argc, argv));
    if (const std::optional<int> status = Ends(line))
        return *status;
    // So are files that are no parts of one run.
    std::vector<std::string> files;
    for (const QString& file : line.Options.Files)
        files.push_back(file.toLocal8Bit().toStdString());
    pellomir::view::SplitOpening split = pellomir::view::OpenSplitRun(files);
    if (!split.Error.empty()) {
        std::fprintf(
            stderr, "pellomir-view: %s\nTry 'pellomir-view --help' for more information.\n", split.Error.c_str());
        return 2;
    }
    if (pellomir::DisplayMissing(line.ToolkitPlatform.toStdString())) {
        pellomir::ToolkitStart::SayNoDisplay("pellomir-view", "the plot");
        return 1;
    }

    pellomir::ToolkitStart start("pellomir-view", "the plot");
    QApplication application(argc, argv);
    start.Started();
    QCoreApplication::setApplicationName(QStringLiteral("pellomir-view"));

    const auto window = split.Run ? std::make_unique<pellomir::view::ViewerWindow>(std::move(*split.Run))
                                  : std::make_unique<pellomir::view::ViewerWindow>(line.Options.File);
    window->ShowAsAsked(line.Options);
    window->show();
    return QApplication::exec();
}
