/*
 * Reads the viewer's command line in two passes: the toolkit's own options are picked out first,
 * with their values, and every other argument is handed to the companion option reader with
 * kOptions. The reader's answer is then turned into ViewerOptions: --help and --version end the
 * reading at once, and each other option's value is checked and stored. The first wrong value, the
 * reader's own error or a conflict between --span and --whole-run makes an Error result whose
 * options are put back to their defaults. The operands become the files, the first of them the one
 * to follow.
 */
#include "viewer/CommandLine.h"

#include "companion/OptionTable.h"
#include "companion/Spans.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace pellomir::view {

namespace {

using companion::OptionSpec;
using namespace std::chrono_literals;

// The order matters: given.Index from the reader indexes this array, and OptionsUsage prints the
// help in this order.
constexpr std::array<OptionSpec, 6> kOptions {{
    {"span", 's', "TIME",
        "show the last TIME of the run (default: 60s); a bare\n"
        "number counts seconds: 90s, 10min, 1.5h, 1d (1 s to\n"
        "7 d, in whole seconds)"},
    {"whole-run", 'w', {}, "show the whole run"},
    {"x-axis", 'x', "AXIS",
        "plot against row, elapsed (seconds since the first\n"
        "row) or clock (time of day); the two of time need the\n"
        "rows' times beside the log (pellomir-log -t)"},
    {"channels", 'c', "LIST",
        "show only these channels: numbers 0 to 15 or names\n"
        "Ch0 to ChF, and ranges of them, separated by commas\n"
        "(0,3-5,ChA)"},
    {"help", 'h', {}, "show this help and exit"},
    {"version", 'V', {}, "show the version and exit"},
}};

// The bounds are the spin box's own constants, so a span the command line takes is one the spin
// box can show.
constexpr companion::SpanRule kSpanRule {
    "span", 1s, std::chrono::seconds(kLeastSpanSeconds), std::chrono::seconds(kGreatestSpanSeconds), true};

// The options' lines come from OptionsUsage(kOptions), between fixed text for the usage, the
// operands and the exit status.
QString HelpText()
{
    return QString::fromStdString("Usage: pellomir-view [OPTION]... [FILE]...\n"
                                  "Plot the 16 channels of a Pellomir log as it grows.\n"
                                  "\n"
        + companion::OptionsUsage(kOptions)
        + "\n"
          "FILE is the log to follow (default: Log.csv in the working folder).\n"
          "The files of a split run (pellomir-log --split), given all (night-*.csv)\n"
          "or by the name the run was logged as (night.csv), are shown as one run.\n"
          "The toolkit's own options, such as -platform or -style, are passed to it.\n"
          "\n"
          "Exit status: 0 the window was closed, 1 no display, 2 a wrong command line\n"
          "or files that are not the parts of one run.\n");
}

// The toolkit's options, which it takes from the line itself, with one or two
// dashes; those with a value take the next argument.
struct ToolkitOption {
    const char* Name;
    bool TakesValue;
};
// Matched by exact name after one or two dashes; where TakesValue is set, the next argument is
// taken as its value and kept from our reader.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowicon", true},
    {"icon", true},
    {"qwindowtitle", true},
    {"title", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

// The toolkit option `argument` is, if any ("-style", "--style", "-style=x").
const ToolkitOption* ToolkitOptionOf(const QString& argument, bool& valueJoined)
{
    // "--style" loses one dash here and "-style" loses the other below, so both become "style";
    // "--" and "-" become empty names that match nothing.
    QString name = argument;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 1);
    if (!name.startsWith(QLatin1Char('-')))
        return nullptr;
    name.remove(0, 1);
    // Set only once the argument is known to start with a dash; for any other argument it is left
    // as the caller set it.
    valueJoined = false;
    // The debugger is taken only with its value joined by '='; the static object gives a pointer
    // that stays valid after the return.
    if (name.startsWith(QLatin1String("qmljsdebugger="))) {
        valueJoined = true;
        static constexpr ToolkitOption kDebugger {"qmljsdebugger", true};
        return &kDebugger;
    }
    for (const ToolkitOption& option : kToolkitOptions) {
        const QString known = QLatin1String(option.Name);
        if (name == known)
            return &option;
        // Only the style options take "=value".
        if (option.TakesValue && (known == QLatin1String("style") || known == QLatin1String("stylesheet"))
            && name.startsWith(known + QLatin1Char('='))) {
            valueJoined = true;
            return &option;
        }
    }
    return nullptr;
}

// "ChA" is read in hex after a case-insensitive "ch", giving 10; all digits are read in decimal,
// so "15" gives 15. "ch10", "Chg", "" and "16" give none.
std::optional<int> ChannelNumber(const QString& text)
{
    const QString name = text.trimmed();
    bool ok = false;
    int number = -1;
    if (name.size() == 3 && name.startsWith(QLatin1String("ch"), Qt::CaseInsensitive))
        number = name.mid(2).toInt(&ok, 16);
    else if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }))
        number = name.toInt(&ok, 10);
    // Also rejects digits that QChar::isDigit accepts but toInt cannot read, since ok stays false.
    if (!ok || number < 0 || number >= static_cast<int>(kChannelCount))
        return std::nullopt;
    return number;
}

} // namespace

// Each comma-separated part is one channel or two joined by '-'. Reversed ends are taken in order,
// so "5-3" shows 3, 4 and 5, and repeats are harmless. An empty text, an empty part ("1,,2"), an
// open end ("3-") or "1-2-3" gives none.
std::optional<std::array<bool, kChannelCount>> ParseChannels(const QString& text)
{
    std::array<bool, kChannelCount> shown {};
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        const std::optional<int> from = ChannelNumber(ends.front());
        const std::optional<int> to = ChannelNumber(ends.back());
        if (!from || !to)
            return std::nullopt;
        for (int channel = std::min(*from, *to); channel <= std::max(*from, *to); ++channel)
            shown[static_cast<std::size_t>(channel)] = true;
    }
    return shown;
}

// `at` starts at 1 to pass over the program's name.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    // Ours apart from the toolkit's, which it takes away itself.
    std::vector<std::string> ours;
    bool optionsEnded = false;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& argument = arguments[at];
        bool valueJoined = false;
        // After "--" nothing more is taken as the toolkit's, so "-- -style" leaves "-style" to our
        // reader.
        const ToolkitOption* toolkit = optionsEnded ? nullptr : ToolkitOptionOf(argument, valueJoined);
        if (toolkit == nullptr) {
            // The "--" itself is kept, so our reader also sees where the options end.
            optionsEnded = optionsEnded || argument == QLatin1String("--");
            ours.push_back(argument.toLocal8Bit().toStdString());
            continue;
        }
        // The toolkit's options are left out of `ours`, since the toolkit removes them from the
        // line itself.
        if (!toolkit->TakesValue || valueJoined)
            continue;
        // A missing value is reported at once, before --help or --version is looked at.
        if (at + 1 >= arguments.size()) {
            line.Do = CommandLine::Action::Error;
            line.Text = QStringLiteral("option '%1' needs a value").arg(argument);
            return line;
        }
        ++at;
        // Of the values only the platform's is kept: "-platform offscreen" sets ToolkitPlatform to
        // "offscreen".
        if (QLatin1String(toolkit->Name) == QLatin1String("platform"))
            line.ToolkitPlatform = arguments[at];
    }
    // The views point into `ours`, which outlives the reading.
    const std::vector<std::string_view> views(ours.begin(), ours.end());
    const companion::ReadLine read = companion::ReadCommandLine(kOptions, views);

    // Checked before any value, so "--help --span x" still shows the help; where both are given,
    // help is chosen.
    if (companion::Asks(kOptions, read, "help") || companion::Asks(kOptions, read, "version")) {
        const bool help = companion::Asks(kOptions, read, "help");
        line.Do = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        line.Text = help ? HelpText() : QString::fromStdString(companion::VersionLine("pellomir-view"));
        return line;
    }
    QString error;
    bool spanGiven = false;
    // Only the first wrong value is reported: the loop stops once `error` is set.
    for (const companion::GivenOption& given : read.Options) {
        if (!error.isEmpty())
            break;
        const std::string_view option = kOptions[given.Index].Long;
        const QString name
            = QStringLiteral("--%1: ").arg(QLatin1String(option.data(), static_cast<qsizetype>(option.size())));
        const QString value = QString::fromLocal8Bit(given.Value);
        if (option == "whole-run") {
            line.Options.WholeRun = true;
        } else if (option == "span") {
            spanGiven = true;
            // The span comes back as a duration and is cut to whole seconds.
            const companion::SpanAnswer answer = companion::ReadSpan(given.Value, kSpanRule);
            if (answer.Span)
                line.Options.SpanSeconds
                    = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(*answer.Span).count());
            else
                error = name + QString::fromLocal8Bit(answer.Error);
        } else if (option == "x-axis") {
            // Trimmed and lowered first, so " Clock" is taken as clock.
            const QString axis = value.trimmed().toLower();
            if (axis == QLatin1String("row"))
                line.Options.Axis = XMode::Row;
            else if (axis == QLatin1String("elapsed"))
                line.Options.Axis = XMode::Elapsed;
            else if (axis == QLatin1String("clock"))
                line.Options.Axis = XMode::Clock;
            else
                error = name + QStringLiteral("'%1' is none of row, elapsed, clock").arg(value);
        } else if (option == "channels") {
            line.Options.Channels = ParseChannels(value);
            if (!line.Options.Channels)
                error = name + QStringLiteral("'%1' is no list of channels 0 to 15 (0,3-5,ChA)").arg(value);
        }
    }
    // The reader's error, then the conflict, are reported only where no value was wrong, so one
    // message is shown.
    if (error.isEmpty() && !read.Error.empty())
        error = QString::fromLocal8Bit(read.Error);
    // The conflict counts only where both were given; --whole-run alone leaves SpanSeconds unset.
    if (error.isEmpty() && spanGiven && line.Options.WholeRun)
        error = QStringLiteral("give --span or --whole-run, not both");
    if (!error.isEmpty()) {
        line.Do = CommandLine::Action::Error;
        line.Text = error;
        // Defaults again, so no part of a wrong line survives in the result.
        line.Options = ViewerOptions {};
        return line;
    }
    // Operands keep their order; with none, Files stays empty and File keeps "Log.csv".
    for (const std::string& operand : read.Operands)
        line.Options.Files += QString::fromLocal8Bit(operand);
    if (!line.Options.Files.empty())
        line.Options.File = line.Options.Files.front();
    return line;
}

} // namespace pellomir::view
