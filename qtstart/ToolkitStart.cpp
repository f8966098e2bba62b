/*
 * Holds back Qt's messages while the application object is made, using one process-wide record
 * that the constructor fills and installs its handler for. A fatal message ends the process with
 * one line naming the display; any other is kept until Started puts the previous handler back and
 * replays the kept messages through it in order. The destructor calls Started, so the handler is
 * restored even without an explicit call.
 */
#include "qtstart/ToolkitStart.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace pellomir {

namespace {

struct Held {
    QtMessageHandler Previous = nullptr;
    const char* Program = "";
    const char* What = "";
    std::vector<std::pair<QtMsgType, std::string>> Messages;
    bool Holding = false;
};
Held held;

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The line names DISPLAY, or WAYLAND_DISPLAY when DISPLAY is empty.
    if (type == QtFatalMsg) {
        const QByteArray display
            = qEnvironmentVariableIsEmpty("DISPLAY") ? qgetenv("WAYLAND_DISPLAY") : qgetenv("DISPLAY");
        std::fprintf(stderr, "%s: cannot show %s: the display \"%s\" does not answer.\n", held.Program, held.What,
            display.constData());
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, ending at once with status 1.
        std::_Exit(1);
    }
    held.Messages.emplace_back(type, message.toStdString());
}

} // namespace

bool DisplayMissing(std::string_view platformOnCommandLine)
{
    const QByteArray platform = platformOnCommandLine.empty()
        ? qgetenv("QT_QPA_PLATFORM")
        : QByteArray(platformOnCommandLine.data(), static_cast<qsizetype>(platformOnCommandLine.size()));
    // An empty platform counts as a desktop one; "offscreen" gives false, whatever the environment
    // holds.
    const bool onDesktop = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return onDesktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void ToolkitStart::SayNoDisplay(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: no display to show %s on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", program, what);
}

ToolkitStart::ToolkitStart(const char* program, const char* what)
{
    held.Program = program;
    held.What = what;
    held.Holding = true;
    held.Previous = qInstallMessageHandler(HoldMessage);
}

ToolkitStart::~ToolkitStart()
{
    Started();
}

void ToolkitStart::Started()
{
    // Makes a second call, such as the destructor's after an explicit one, do nothing.
    if (!held.Holding)
        return;
    held.Holding = false;
    qInstallMessageHandler(held.Previous);
    for (const auto& [type, text] : held.Messages)
        held.Previous(type, QMessageLogContext(), QString::fromStdString(text));
    held.Messages.clear();
}

} // namespace pellomir
