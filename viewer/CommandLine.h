#pragma once

#include "viewer/VisibleSpan.h"

#include "acquisition/Channels.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The live plot's command line, read whole before any display is sought:
// what an unattended screen is to show from the start.
namespace pellomir::view {

// The span the spin box offers: a second to a week.
inline constexpr int kLeastSpanSeconds = 1;
inline constexpr int kGreatestSpanSeconds = 7 * 24 * 3600;

struct ViewerOptions {
    QString File = QStringLiteral("Log.csv");
    // Every file given, File first: several are the parts of a split run.
    QStringList Files;
    std::optional<int> SpanSeconds;
    bool WholeRun = false;
    std::optional<XMode> Axis;
    std::optional<std::array<bool, kChannelCount>> Channels; // the channels shown
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action Do = Action::Run;
    // The help, the version line, or what is wrong (without the program's name).
    QString Text;
    ViewerOptions Options;
    // The toolkit's own options are left to it: "-platform offscreen" names
    // the platform (empty: none given), "-style fusion" is no "-s tyle".
    QString ToolkitPlatform;
};

// `arguments` as the program got them, its name first. --help, then
// --version, win over anything else on the line.
CommandLine ParseCommandLine(const QStringList& arguments);

// "0,3-5,ChA": numbers 0 to 15 or the legend's names Ch0 to ChF, and ranges
// of them, separated by commas.
std::optional<std::array<bool, kChannelCount>> ParseChannels(const QString& text);

} // namespace pellomir::view
