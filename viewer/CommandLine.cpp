#include "CommandLine.h"

#include <algorithm>

namespace pellomir::view {

namespace {

const char* const kHelp = R"(Usage: pellomir-view [options] [FILE]
Plots the 16 channels of a Pellomir log as it grows.

Options:
  -s, --span SECONDS    Show the last SECONDS of the run (default 60); a unit
                        may follow: 90s, 10m, 2h, 1d (1 s to 7 d).
  -w, --whole-run       Show the whole run.
  -x, --x-axis AXIS     Plot against row, elapsed (seconds since the first
                        row) or clock (time of day); the two of time need the
                        rows' times beside the log (pellomir-log -t).
  -c, --channels LIST   Show only these channels: numbers 0 to 15 or names
                        Ch0 to ChF, and ranges of them, separated by commas
                        (0,3-5,ChA).
  -h, --help            Show this help and exit.
  -v, --version         Show the version and exit.

Arguments:
  FILE                  The log to follow (default Log.csv in the working
                        folder).
)";

const char* const kVersion = "pellomir-view 1.0.0.0\n";

std::optional<int> ChannelNumber(const QString& text)
{
    const QString name = text.trimmed();
    bool ok = false;
    int number = -1;
    if (name.size() == 3 && name.startsWith(QLatin1String("ch"), Qt::CaseInsensitive))
        number = name.mid(2).toInt(&ok, 16);
    else if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }))
        number = name.toInt(&ok, 10);
    if (!ok || number < 0 || number >= static_cast<int>(kChannelCount))
        return std::nullopt;
    return number;
}

struct Option {
    const char* Short;
    const char* Long;
    bool TakesValue;
};

constexpr Option kOptions[] = {
    {"-s", "--span", true},
    {"-w", "--whole-run", false},
    {"-x", "--x-axis", true},
    {"-c", "--channels", true},
};

} // namespace

std::optional<int> ParseSpan(const QString& text)
{
    QString digits = text.trimmed();
    long long unit = 1;
    if (!digits.isEmpty() && digits.back().isLetter()) {
        switch (digits.back().toLower().unicode()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            return std::nullopt;
        }
        digits.chop(1);
    }
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const long long count = digits.toLongLong(&ok);
    if (!ok || count > kGreatestSpanSeconds)
        return std::nullopt;
    const long long seconds = count * unit;
    if (seconds < kLeastSpanSeconds || seconds > kGreatestSpanSeconds)
        return std::nullopt;
    return static_cast<int>(seconds);
}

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

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QStringList files;
    bool spanGiven = false;
    const auto fail = [&line](const QString& text, bool badValue) {
        // The first fault is told; a bad value of ours outweighs an unknown option.
        if (line.Do == CommandLine::Action::Error && (line.BadValue || !badValue))
            return;
        line.Do = CommandLine::Action::Error;
        line.Text = text;
        line.BadValue = badValue;
    };
    bool help = false, version = false, optionsEnd = false;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& argument = arguments[at];
        if (optionsEnd || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            files += argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("-?") || argument == QLatin1String("--help")
            || argument == QLatin1String("--help-all")) {
            help = true;
            continue;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            version = true;
            continue;
        }
        // --name=value, --name value, -x value; never -xvalue, which would
        // take the toolkit's -style or -session for a value of -s.
        const Option* option = nullptr;
        std::optional<QString> value;
        for (const Option& known : kOptions) {
            const QString longName = QLatin1String(known.Long);
            const QString shortName = QLatin1String(known.Short);
            if (argument == longName || argument == shortName) {
                option = &known;
            } else if (known.TakesValue && argument.startsWith(longName + QLatin1Char('='))) {
                option = &known;
                value = argument.mid(longName.size() + 1);
            }
            if (option)
                break;
        }
        if (!option) {
            fail(QStringLiteral("unknown option %1.").arg(argument), false);
            continue;
        }
        const QString name = QLatin1String(option->Long);
        if (!option->TakesValue) {
            line.Options.WholeRun = true;
            continue;
        }
        if (!value) {
            if (at + 1 >= arguments.size()) {
                fail(QStringLiteral("%1 needs a value.").arg(name), true);
                continue;
            }
            value = arguments[++at];
        }
        if (name == QLatin1String("--span")) {
            spanGiven = true;
            line.Options.SpanSeconds = ParseSpan(*value);
            if (!line.Options.SpanSeconds)
                fail(QStringLiteral("--span: \"%1\" is not a span from 1 s to 7 d (60, 90s, 10m, 2h, 1d).").arg(*value),
                    true);
        } else if (name == QLatin1String("--x-axis")) {
            const QString axis = value->trimmed().toLower();
            if (axis == QLatin1String("row"))
                line.Options.Axis = XMode::Row;
            else if (axis == QLatin1String("elapsed"))
                line.Options.Axis = XMode::Elapsed;
            else if (axis == QLatin1String("clock"))
                line.Options.Axis = XMode::Clock;
            else
                fail(QStringLiteral("--x-axis: \"%1\" is none of row, elapsed, clock.").arg(*value), true);
        } else {
            line.Options.Channels = ParseChannels(*value);
            if (!line.Options.Channels)
                fail(QStringLiteral("--channels: \"%1\" is not a list of channels 0 to 15 (0,3-5,ChA).").arg(*value),
                    true);
        }
    }
    if (help || version) {
        line = CommandLine {};
        line.Do = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        line.Text = QString::fromUtf8(help ? kHelp : kVersion);
        return line;
    }
    if (spanGiven && line.Options.WholeRun)
        fail(QStringLiteral("give --span or --whole-run, not both."), true);
    if (files.size() > 1)
        fail(QStringLiteral("give one log file at most."), false);
    if (line.Do == CommandLine::Action::Error)
        return line;
    if (!files.isEmpty())
        line.Options.File = files.front();
    return line;
}

} // namespace pellomir::view
