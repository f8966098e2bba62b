#include "CommandLine.h"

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
        {"AllTogether", {"-w", "-x", "elapsed", "-c", "1", "--", "-odd.csv"}, "-odd.csv", {}, true, XMode::Elapsed,
            Shown({1})},
    };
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

TEST(ParseCommandLine, BadValuesAreToldAndUnknownOptionsSetApart)
{
    struct {
        std::initializer_list<const char*> Arguments;
        const char* Text;
        bool BadValue;
    } const cases[] = {
        {{"--span", "0"}, R"(--span: "0" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)", true},
        {{"--span", "8d"}, R"(--span: "8d" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)", true},
        {{"--span", "1.5m"}, R"(--span: "1.5m" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)", true},
        {{"--span", "-5"}, R"(--span: "-5" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)", true},
        {{"--span", "99999999999999999999"},
            R"(--span: "99999999999999999999" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)", true},
        {{"--span"}, "--span needs a value.", true},
        {{"-x", "time"}, R"(--x-axis: "time" is none of row, elapsed, clock.)", true},
        {{"-c", "16"}, R"(--channels: "16" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"-c", "0,,3"}, R"(--channels: "0,,3" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"-c", "1-2-3"}, R"(--channels: "1-2-3" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"-c", "A"}, R"(--channels: "A" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"-c", ""}, R"(--channels: "" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"-c", "ChG"}, R"(--channels: "ChG" is not a list of channels 0 to 15 (0,3-5,ChA).)", true},
        {{"--span", "60", "--whole-run"}, "give --span or --whole-run, not both.", true},
        {{"a.csv", "b.csv"}, "give one log file at most.", false},
        {{"--bogus"}, "unknown option --bogus.", false},
        // The toolkit's own options are not read as ours: -style is no -s.
        {{"-style", "fusion"}, "unknown option -style.", false},
        // A bad value outweighs an unknown option before it.
        {{"-platform", "xcb", "--span", "x"}, R"(--span: "x" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).)",
            true},
    };
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.Arguments);
        EXPECT_EQ(line.Do, CommandLine::Action::Error) << c.Text;
        EXPECT_EQ(line.Text.toStdString(), c.Text);
        EXPECT_EQ(line.BadValue, c.BadValue) << c.Text;
    }
}

TEST(ParseCommandLine, HelpAndVersionWinAndListTheOptions)
{
    const CommandLine help = Parse({"--span", "x", "-h"});
    EXPECT_EQ(help.Do, CommandLine::Action::Help);
    for (const char* option : {"--span", "--whole-run", "--x-axis", "--channels", "--help", "--version", "FILE"})
        EXPECT_NE(help.Text.indexOf(QLatin1String(option)), -1) << option;
    EXPECT_TRUE(help.Text.startsWith(QStringLiteral("Usage: pellomir-view ")));
    EXPECT_EQ(Parse({"a.csv", "-v"}).Text, QStringLiteral("pellomir-view 1.0.0.0\n"));
    EXPECT_EQ(Parse({"-v", "--help"}).Do, CommandLine::Action::Help);
    // After "--" they are files.
    EXPECT_EQ(Parse({"--", "-h"}).Options.File, QStringLiteral("-h"));
}

} // namespace
