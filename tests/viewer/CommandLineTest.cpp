/*
 * Tests ParseCommandLine, which turns the viewer's arguments into an action (run, help or error)
 * with either the options to run with or the text to print. The cases cover span, whole-run, axis
 * and channel options in long, short, joined, abbreviated and bundled forms, the list of files,
 * the error messages, options left to the Qt toolkit, and help and version taking precedence.
 * Parse puts a program name first, as argv has it.
 */
#include "viewer/CommandLine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace pellomir;
using namespace pellomir::view;

namespace {

CommandLine Parse(std::initializer_list<const char*> arguments)
{
    QStringList list {QStringLiteral("pellomir-view")};
    for (const char* argument : arguments)
        list += QString::fromUtf8(argument);
    return ParseCommandLine(list);
}

// A mask of kChannelCount flags with only the listed channels set, the form Options.Channels takes
// once --channels is given.
std::array<bool, kChannelCount> Shown(std::initializer_list<int> channels)
{
    std::array<bool, kChannelCount> shown {};
    for (int channel : channels)
        shown[static_cast<std::size_t>(channel)] = true;
    return shown;
}

TEST(ParseCommandLine, OptionsOfAnUnattendedScreen)
{
    using Action = CommandLine::Action;
    // An empty optional means the option was not given; File falls back to Log.csv. Spans are in
    // seconds: 10m is 600, 2h 7200, 1.5h 5400, 2d 172800. ChA to ChF name channels 10 to 15 in any
    // case, and a range may run downwards.
    struct {
        const char* Name;
        std::initializer_list<const char*> Arguments;
        QString File;
        std::optional<int> Span;
        bool WholeRun;
        std::optional<XMode> Axis;
        std::optional<std::array<bool, kChannelCount>> Channels;
    } const cases[] = {
        {"Nothing", {}, "Log.csv", {}, false, {}, {}},
        {"AFile", {"run1.csv"}, "run1.csv", {}, false, {}, {}},
        {"SpanInSeconds", {"--span", "120"}, "Log.csv", 120, false, {}, {}},
        {"SpanWithAUnit", {"-s", "10m", "a.csv"}, "a.csv", 600, false, {}, {}},
        {"SpanAfterEquals", {"--span=2h"}, "Log.csv", 7200, false, {}, {}},
        {"WholeRun", {"-w"}, "Log.csv", {}, true, {}, {}},
        {"Axes", {"--x-axis", "clock"}, "Log.csv", {}, false, XMode::Clock, {}},
        {"AxisInCapitals", {"-x", "Elapsed"}, "Log.csv", {}, false, XMode::Elapsed, {}},
        {"AxisOfRows", {"--x-axis=row"}, "Log.csv", {}, false, XMode::Row, {}},
        {"Channels", {"--channels", "0,3-5"}, "Log.csv", {}, false, {}, Shown({0, 3, 4, 5})},
        {"ChannelsByName", {"-c", "ChA-chf,ch2,15"}, "Log.csv", {}, false, {}, Shown({2, 10, 11, 12, 13, 14, 15})},
        {"ARangeDownwards", {"-c", "5-3"}, "Log.csv", {}, false, {}, Shown({3, 4, 5})},
        {"SpanJoined", {"-s90"}, "Log.csv", 90, false, {}, {}},
        {"SpanInTheLoggersWords", {"--span", "1.5h"}, "Log.csv", 5400, false, {}, {}},
        {"SpanInMinutesSpelled", {"--span=10min"}, "Log.csv", 600, false, {}, {}},
        {"SpanAbbreviated", {"--sp", "2d"}, "Log.csv", 2 * 86400, false, {}, {}},
        {"Bundled", {"-wc0"}, "Log.csv", {}, true, {}, Shown({0})},
        {"TheToolkitsOptionsLeftToIt", {"-style", "fusion", "--reverse", "-stylesheet=a.qss", "b.csv"}, "b.csv", {},
            false, {}, {}},
        {"StandardInputIsAFile", {"-"}, "-", {}, false, {}, {}},
        {"AllTogether", {"-w", "-x", "elapsed", "-c", "1", "--", "-odd.csv"}, "-odd.csv", {}, true, XMode::Elapsed,
            Shown({1})},
    };
    // ASSERT ends the test at the first case that does not come out as Run, since the options of
    // any other action mean nothing.
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.Arguments);
        ASSERT_EQ(line.Do, Action::Run) << c.Name << ": " << line.Text.toStdString();
        EXPECT_EQ(line.Options.File, c.File) << c.Name;
        EXPECT_EQ(line.Options.SpanSeconds, c.Span) << c.Name;
        EXPECT_EQ(line.Options.WholeRun, c.WholeRun) << c.Name;
        EXPECT_EQ(line.Options.Axis, c.Axis) << c.Name;
        EXPECT_EQ(line.Options.Channels, c.Channels) << c.Name;
    }
}

// Files keeps every file name in order, names between options and after "--" included, while File
// is the first of them.
TEST(ParseCommandLine, EveryFileIsKeptForASplitRun)
{
    struct {
        std::initializer_list<const char*> Arguments;
        QStringList Files;
    } const cases[] = {
        {{}, {}},
        {{"night.csv"}, {"night.csv"}},
        {{"-w", "night-20261217T044500Z.csv", "night-20261217T054500Z.csv"},
            {"night-20261217T044500Z.csv", "night-20261217T054500Z.csv"}},
        {{"a.csv", "-x", "row", "b.csv", "--", "-c.csv"}, {"a.csv", "b.csv", "-c.csv"}},
    };
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.Arguments);
        ASSERT_EQ(line.Do, CommandLine::Action::Run) << line.Text.toStdString();
        EXPECT_EQ(line.Options.Files, c.Files);
        // value(0, default) gives Log.csv for an empty list, the name used when no file is given.
        EXPECT_EQ(line.Options.File, c.Files.value(0, QStringLiteral("Log.csv")));
    }
}

TEST(ParseCommandLine, WrongLinesAreTold)
{
    // The hint every rejected span ends with; the cases show its bounds at work: 0, 8d, 1.5s, -5
    // and a 20-digit number all fail.
    const std::string span
        = "give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), from 1 s "
          "to 7 d, in whole seconds";
    // Short options are told in another wording than long ones, and a value a long option must not
    // take is refused.
    struct {
        std::initializer_list<const char*> Arguments;
        std::string Text;
    } const cases[] = {
        {{"--span", "0"}, "--span: '0' is no span; " + span},
        {{"--span", "8d"}, "--span: '8d' is no span; " + span},
        {{"--span", "1.5s"}, "--span: '1.5s' is no span; " + span},
        {{"--span", "-5"}, "--span: '-5' is no span; " + span},
        {{"--span", "99999999999999999999"}, "--span: '99999999999999999999' is no span; " + span},
        {{"--span"}, "option '--span' needs a value"},
        {{"-s"}, "option requires an argument -- 's'"},
        {{"-x", "time"}, "--x-axis: 'time' is none of row, elapsed, clock"},
        {{"-c", "16"}, "--channels: '16' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"-c", "0,,3"}, "--channels: '0,,3' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"-c", "1-2-3"}, "--channels: '1-2-3' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"-c", "A"}, "--channels: 'A' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"-c", ""}, "--channels: '' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"-c", "ChG"}, "--channels: 'ChG' is no list of channels 0 to 15 (0,3-5,ChA)"},
        {{"--span", "60", "--whole-run"}, "give --span or --whole-run, not both"},
        {{"--bogus"}, "option '--bogus' is not known"},
        {{"-v"}, "invalid option -- 'v'"},
        {{"--whole-run=yes"}, "option '--whole-run' takes no value"},
        {{"-style"}, "option '-style' needs a value"},
        // A bad value before an unknown option is the one told.
        {{"-platform", "xcb", "--span", "x", "--bogus"}, "--span: 'x' is no span; " + span},
    };
    // EXPECT rather than ASSERT, so every wrong case is reported in one run.
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.Arguments);
        EXPECT_EQ(line.Do, CommandLine::Action::Error) << c.Text;
        EXPECT_EQ(line.Text.toStdString(), c.Text);
    }
    // The platform the toolkit is told to use decides whether a display is needed.
    EXPECT_EQ(Parse({"--platform", "offscreen"}).ToolkitPlatform, QStringLiteral("offscreen"));
}

TEST(ParseCommandLine, HelpAndVersionWinAndListTheOptions)
{
    // Help wins even after a bad --span value, and its text lists each option and the FILE
    // operand.
    const CommandLine help = Parse({"--span", "x", "-h"});
    EXPECT_EQ(help.Do, CommandLine::Action::Help);
    for (const char* option : {"--span", "--whole-run", "--x-axis", "--channels", "--help", "--version", "FILE"})
        EXPECT_NE(help.Text.indexOf(QLatin1String(option)), -1) << option;
    EXPECT_TRUE(help.Text.startsWith(QStringLiteral("Usage: pellomir-view ")));
    // Every help line fits in 80 columns.
    for (const QString& helpLine : help.Text.split(QLatin1Char('\n')))
        EXPECT_LE(helpLine.size(), 80) << helpLine.toStdString();
    // -V gives the version after a file name too; with both, help wins whichever comes first.
    EXPECT_EQ(Parse({"a.csv", "-V"}).Text, QStringLiteral("pellomir-view 1.0.0.0\n"));
    EXPECT_EQ(Parse({"--version"}).Text, QStringLiteral("pellomir-view 1.0.0.0\n"));
    EXPECT_EQ(Parse({"-V", "--help"}).Do, CommandLine::Action::Help);
    // After "--" they are files.
    EXPECT_EQ(Parse({"--", "-h"}).Options.File, QStringLiteral("-h"));
}

} // namespace
