#include "Options.h"

#include <RangeTable.h>

#if __has_include(<Version.h>)
#include <Version.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <getopt.h>

namespace pellomir::logger {

namespace {

enum class OptionId {
    List,
    Board,
    Range,
    Output,
    Duration,
    Rows,
    Period,
    Times,
    Sync,
    Split,
    Overwrite,
    Quiet,
    Help,
    Version
};

struct OptionInfo {
    const char* Long;
    char Short;
    bool TakesValue;
    OptionId Id;
};

// Options without a letter of their own get a code above any character.
constexpr char kSyncCode = 1;
constexpr char kSplitCode = 2;
constexpr char kOverwriteCode = 3;

constexpr std::array<OptionInfo, 14> kOptions {{
    {"list", 'l', false, OptionId::List},
    {"board", 'b', true, OptionId::Board},
    {"range", 'r', true, OptionId::Range},
    {"output", 'o', true, OptionId::Output},
    {"duration", 'd', true, OptionId::Duration},
    {"rows", 'n', true, OptionId::Rows},
    {"period", 'p', true, OptionId::Period},
    {"times", 't', false, OptionId::Times},
    {"sync", kSyncCode, true, OptionId::Sync},
    {"split", kSplitCode, true, OptionId::Split},
    {"overwrite", kOverwriteCode, false, OptionId::Overwrite},
    {"quiet", 'q', false, OptionId::Quiet},
    {"help", 'h', false, OptionId::Help},
    {"version", 'V', false, OptionId::Version},
}};

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<double> ParseNumber(std::string_view text)
{
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

template <typename Integer> std::optional<Integer> ParseWhole(std::string_view text)
{
    Integer value = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::string RangeList()
{
    std::string list;
    for (const InputRange& range : kRanges) {
        if (!list.empty())
            list += ", ";
        list += range.Caption;
    }
    return list;
}

// Applies one option with its value; returns an error text or nothing.
std::string Apply(const OptionInfo& option, std::string_view value, Options& options)
{
    const std::string name = "--" + std::string(option.Long);
    switch (option.Id) {
    case OptionId::List:
        options.What = Action::List;
        return {};
    case OptionId::Help:
        options.What = Action::Help;
        return {};
    case OptionId::Version:
        options.What = Action::Version;
        return {};
    case OptionId::Times:
        options.Times = true;
        return {};
    case OptionId::Overwrite:
        options.Overwrite = true;
        return {};
    case OptionId::Quiet:
        options.Quiet = true;
        return {};
    case OptionId::Board: {
        const auto position = ParseWhole<std::int32_t>(Trim(value));
        if (!position)
            return name + ": " + Quoted(value) + " is no board position; --list shows them, the first is 0";
        options.BoardPosition = *position;
        return {};
    }
    case OptionId::Range: {
        const auto position = RangeByCaption(value);
        if (!position)
            return name + ": " + Quoted(value) + " is no input range; the ranges are " + RangeList();
        options.RangePosition = *position;
        return {};
    }
    case OptionId::Output:
        if (value.empty())
            return name + ": the file name is empty";
        options.Output = std::string(value);
        return {};
    case OptionId::Duration: {
        const auto span = ParseSpan(value, std::chrono::seconds {1});
        if (!span || *span <= std::chrono::nanoseconds::zero() || *span > kLongestDuration)
            return name + ": " + Quoted(value)
                + " is no duration; give a number of seconds or one with a unit (ms, s, m, h), at most 3660 days";
        options.Duration = *span;
        return {};
    }
    case OptionId::Rows: {
        const auto rows = ParseWhole<std::int64_t>(Trim(value));
        if (!rows || *rows <= 0)
            return name + ": " + Quoted(value) + " is no row count; give a whole number from 1";
        options.Rows = *rows;
        return {};
    }
    case OptionId::Period: {
        const auto span = ParseSpan(value, std::chrono::milliseconds {1});
        if (!span || *span < kShortestPeriod || *span > kLongestPeriod)
            return name + ": " + Quoted(value)
                + " is no period; give milliseconds or a number with a unit (ms, s, m, h), from 10 ms to 1 h";
        options.Period = *span;
        return {};
    }
    case OptionId::Split: {
        const auto span = ParseSpan(value, std::chrono::seconds {1});
        if (!span || *span < kShortestSplit || *span > kLongestDuration)
            return name + ": " + Quoted(value)
                + " is no period; give seconds or a number with a unit (s, m, h, d), from 1 s to 3660 days";
        options.Split = *span;
        return {};
    }
    case OptionId::Sync: {
        const std::string_view text = Trim(value);
        if (text == "off" || text == "0") {
            options.Sync.reset();
            return {};
        }
        const auto span = ParseSpan(text, std::chrono::seconds {1});
        if (!span || *span <= std::chrono::nanoseconds::zero() || *span > kLongestSync)
            return name + ": " + Quoted(value)
                + " is no sync interval; give seconds or a number with a unit (ms, s, m, h), at most 1 h, or off";
        options.Sync = *span;
        return {};
    }
    }
    return {};
}

const OptionInfo* FindShort(int letter)
{
    const auto it = std::find_if(
        kOptions.begin(), kOptions.end(), [letter](const OptionInfo& option) { return option.Short == letter; });
    return it == kOptions.end() ? nullptr : &*it;
}

// What getopt_long found wrong, in words; it prints nothing itself, since
// the caller decides where messages go. `last` is the argument it took last:
// the option for a long option's failure or a value missing at the end.
std::string Refusal(int answer, int letter, std::string_view last)
{
    if (letter == 0) {
        // A long option that names none, or more than one.
        std::string_view name = last.substr(2);
        name = name.substr(0, name.find('='));
        const auto begun = std::count_if(kOptions.begin(), kOptions.end(),
            [name](const OptionInfo& option) { return StartsWith(option.Long, name); });
        return "option '--" + std::string(name) + (begun > 1 ? "' is ambiguous" : "' is not known");
    }
    const OptionInfo* option = FindShort(letter);
    if (option == nullptr)
        return "invalid option -- '" + std::string(1, static_cast<char>(letter)) + "'";
    if (answer == ':' && !StartsWith(last, "--"))
        return "option requires an argument -- '" + std::string(1, option->Short) + "'";
    if (answer == ':')
        return "option '--" + std::string(option->Long) + "' needs a value";
    // Only a long option can be given a value it does not take.
    return "option '--" + std::string(option->Long) + "' takes no value";
}

// Whether the run can end as asked before its row numbers run out.
std::string CheckRowBudget(const Options& options)
{
    const std::string most = std::to_string(kMostRows);
    if (options.Rows && *options.Rows > kMostRows)
        return "--rows: a log numbers at most " + most + " rows";
    if (options.Duration) {
        const std::int64_t rows = (*options.Duration + options.Period - std::chrono::nanoseconds(1)) / options.Period;
        if (rows > kMostRows && (!options.Rows || *options.Rows > kMostRows))
            return "--duration: at this period the run would take " + std::to_string(rows)
                + " rows, and a log numbers at most " + most + "; give a shorter duration or a longer period";
    }
    return {};
}

} // namespace

std::optional<std::size_t> RangeByCaption(std::string_view text)
{
    std::string_view number = Trim(text);
    for (const std::string_view sign : {"\u00b1", "\xb1", "+/-", "+-"}) {
        if (StartsWith(number, sign)) {
            number.remove_prefix(sign.size());
            break;
        }
    }
    number = Trim(number);
    if (!number.empty() && (number.back() == 'V' || number.back() == 'v'))
        number.remove_suffix(1);
    const auto wanted = ParseNumber(Trim(number));
    if (!wanted)
        return std::nullopt;
    for (std::size_t position = 0; position < kRanges.size(); ++position) {
        std::string_view caption = kRanges[position].Caption;
        caption.remove_prefix(std::string_view("\u00b1").size());
        if (caption.back() == 'V')
            caption.remove_suffix(1);
        if (ParseNumber(caption) == wanted)
            return position;
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> ParseSpan(std::string_view text, std::chrono::nanoseconds bareUnit)
{
    using namespace std::chrono_literals;
    struct Unit {
        std::string_view Suffix;
        std::chrono::nanoseconds Length;
    };
    // Longer suffixes first, so that "ms" and "min" are not read as "s" and "m".
    constexpr std::array<Unit, 6> kUnits {{{"min", 1min}, {"ms", 1ms}, {"s", 1s}, {"m", 1min}, {"h", 1h}, {"d", 24h}}};

    std::string_view number = Trim(text);
    std::chrono::nanoseconds unit = bareUnit;
    std::string lower(number);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const Unit& candidate : kUnits) {
        const std::string_view lowerView(lower);
        if (lowerView.size() > candidate.Suffix.size()
            && lowerView.substr(lowerView.size() - candidate.Suffix.size()) == candidate.Suffix) {
            number.remove_suffix(candidate.Suffix.size());
            unit = candidate.Length;
            break;
        }
    }
    const auto value = ParseNumber(Trim(number));
    if (!value)
        return std::nullopt;
    const double nanoseconds = *value * static_cast<double>(unit.count());
    // Well beyond any bound the options allow, and far from overflow.
    if (nanoseconds > 1e18)
        return std::nullopt;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(nanoseconds)));
}

ParseResult ParseOptions(const std::vector<std::string_view>& arguments)
{
    ParseResult result;
    result.Parsed.RangePosition = kDefaultRangePosition;
    Options& options = result.Parsed;

    // getopt_long wants a mutable, terminated argv with the program's name first.
    std::vector<std::string> texts {"pellomir-log"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    std::array<option, kOptions.size() + 1> longOptions {};
    std::string shortOptions = ":"; // ':' for a missing value, and no messages of its own
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        const OptionInfo& info = kOptions[i];
        longOptions[i] = {info.Long, info.TakesValue ? required_argument : no_argument, nullptr, info.Short};
        if (info.Short <= ' ')
            continue; // long only
        shortOptions += info.Short;
        if (info.TakesValue)
            shortOptions += ':';
    }

    // Help and version win over the rest, however they are ordered.
    bool help = false;
    bool version = false;
    bool list = false;
    opterr = 0;
    optind = 0; // from the start, forgetting any earlier parse
    for (;;) {
        const int answer = ::getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (answer == -1)
            break;
        if (answer == '?' || answer == ':') {
            result.Error = Refusal(answer, optopt, argv[static_cast<std::size_t>(std::max(optind - 1, 1))]);
            break;
        }
        const OptionInfo* found = FindShort(answer);
        result.Error = Apply(*found, optarg != nullptr ? std::string_view(optarg) : std::string_view {}, options);
        help = help || options.What == Action::Help;
        version = version || options.What == Action::Version;
        list = list || options.What == Action::List;
        options.What = Action::Run;
        if (!result.Error.empty())
            break;
    }
    if (result.Error.empty() && optind < argc)
        result.Error = "unexpected argument " + Quoted(argv[static_cast<std::size_t>(optind)]);
    if (result.Error.empty() && options.Output == "-" && options.Times)
        result.Error = "--times: with --output=- there is no log file to put the times beside";
    if (result.Error.empty() && options.Output == "-" && options.Split)
        result.Error = "--split: with --output=- there is no log file to split";
    if (result.Error.empty() && options.Split && *options.Split < options.Period)
        result.Error = "--split: a file's period cannot be shorter than the period of the rows";
    if (result.Error.empty())
        result.Error = CheckRowBudget(options);

    options.What = help ? Action::Help : version ? Action::Version : list ? Action::List : Action::Run;
    return result;
}

std::string SplitLogName(const std::string& output, std::chrono::system_clock::time_point start)
{
    using namespace std::chrono;
    const auto second = floor<seconds>(start);
    const auto day = floor<days>(second);
    const year_month_day date(day);
    const hh_mm_ss clock(second - day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "-%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    // Before the extension of the file's own name, not a folder's.
    const std::size_t slash = output.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = output.size();
    return output.substr(0, dot) + stamp + output.substr(dot);
}

std::string UsageText()
{
    return "Usage: pellomir-log [OPTION]...\n"
           "Scan the 16 analog inputs of a board at a steady period and append each scan\n"
           "to a log in the format of the Pellomir window, until stopped.\n"
           "\n"
           "  -l, --list             list the boards, one a line, and exit\n"
           "  -b, --board=POSITION   the board at this position of the list (default: the first)\n"
           "  -r, --range=RANGE      input range by its caption, e.g. 5V, +-5, 0.3125 (default: \u00b15V)\n"
           "  -o, --output=FILE      the log file (default: Log.csv in the working folder);\n"
           "                         - writes the rows to standard output, where no lock\n"
           "                         guards them (not with -t or --split)\n"
           "  -d, --duration=TIME    stop after this time; a bare number counts seconds\n"
           "  -n, --rows=COUNT       stop after this many rows\n"
           "  -p, --period=TIME      time from scan to scan, 10ms to 1h; a bare number counts\n"
           "                         milliseconds (default: 100ms)\n"
           "  -t, --times            also write FILE.times: each row's number, UTC time and\n"
           "                         seconds since the first scan (monotonic clock)\n"
           "      --split=TIME       a new log each TIME from the start (e.g. 1h, 1d), named\n"
           "                         FILE with its UTC start before the extension, e.g.\n"
           "                         Log-20261217T044500Z.csv; each with its header and\n"
           "                         rows from 0 (and its own .times)\n"
           "      --sync=TIME        hand the written rows to the disk at this interval and\n"
           "                         at the end, so a power cut loses at most that much;\n"
           "                         a bare number counts seconds; off (or 0) leaves it to\n"
           "                         the system (default: 1s)\n"
           "      --overwrite        replace a log (or a split run's file) that holds\n"
           "                         something; without it such a file is refused\n"
           "  -q, --quiet            no progress line and no summary at the end; errors\n"
           "                         are still shown\n"
           "  -h, --help             show this help and exit\n"
           "  -V, --version          show the version and exit\n"
           "\n"
           "TIME takes the units ms, s, m (or min), h and d, e.g. 250ms, 1.5s, 10m, 2h, 1d.\n"
           "Ranges: "
        + RangeList()
        + ".\n"
          "SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the run after the current row.\n"
          "A run ends with one line on standard error: rows written, grid points missed,\n"
          "the latest scan's lateness and what stopped it.\n"
          "\n"
          "Exit status: 0 the run ended as asked, 1 the log could not be opened,\n"
          "2 a wrong command line, 3 a scan failed, 4 a row could not be written\n"
          "or handed to the disk.\n";
}

std::string VersionText()
{
#ifdef PELLOMIR_VERSION
    return "pellomir-log " PELLOMIR_VERSION "\n";
#else
#error "PELLOMIR_VERSION is not defined"
#endif
}

} // namespace pellomir::logger
