/*
 * Turns the logger's command-line arguments into an Options value and an error text, and builds
 * the usage and version texts. ParseOptions has the companion table split the arguments, then
 * hands each given option to Apply in order, which checks its value and stores it. Checks that
 * span several options come next: standard output against --times and --split, the split period
 * against the row period, the row budget, and what --store allows. The first error found wins, and
 * help or version clears any error. RangeByCaption and SplitLogName are also used outside parsing.
 */
#include "logger/Options.h"

#include "companion/OptionTable.h"
#include "acquisition/RangeTable.h"
#include "companion/Spans.h"
#include "acquisition/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace pellomir::logger {

namespace {

using companion::OptionSpec;
using companion::SpanRule;
using namespace std::chrono_literals;

// The usage lists them in this order.
constexpr std::array<OptionSpec, 20> kOptions {{
    {"list", 'l', {}, "list the boards, one a line, and exit"},
    {"board", 'b', "BOARD",
        "the board at this position of the list (default: the\n"
        "first), or of this name, or of the device in its name's\n"
        "parentheses (/dev/comedi2); positions are the driver's\n"
        "order of the moment, a name stays with its board"},
    {"range", 'r', "RANGE",
        "input range by its caption, e.g. 5V, +-5, 0.3125\n"
        "(default: \u00b15V)"},
    {"output", 'o', "FILE",
        "the log file (default: Log.csv in the working folder);\n"
        "- writes the rows to standard output, where no lock\n"
        "guards them (not with -t or --split)"},
    {"overwrite", 0, {},
        "replace a log (or a split run's file) that holds\n"
        "something; without it such a file is refused"},
    {"duration", 'd', "TIME", "stop after this time; a bare number counts seconds"},
    {"rows", 'n', "COUNT", "stop after this many rows"},
    {"period", 'p', "TIME",
        "time from scan to scan, 10ms to 1h; a bare number\n"
        "counts milliseconds (default: 100ms)"},
    {"times", 't', {},
        "also write FILE.times: each row's number, UTC time and\n"
        "seconds since the first scan (monotonic clock)"},
    {"split", 0, "TIME",
        "a new log each TIME from the start (e.g. 1h, 1d), named\n"
        "FILE with its UTC start before the extension, e.g.\n"
        "Log-20261217T044500Z.csv; each with its header and\n"
        "rows from 0 (and its own .times)"},
    {"sync", 0, "TIME",
        "hand the written rows to the disk at this interval and\n"
        "at the end, so a power cut loses at most that much;\n"
        "a bare number counts seconds; off (or 0) leaves it to\n"
        "the system (default: 1s)"},
    {"store", 0, "URL",
        "also send the rows to this PostgreSQL database (a\n"
        "libpq URI or connection string; the password goes in\n"
        "~/.pgpass or PGPASSFILE, never in URL); turns -t on"},
    {"rig", 0, "NAME", "the rig's name in the store (default: the host name)"},
    {"store-every", 0, "TIME", "commit a batch to the store this often (default: 1s)"},
    {"store-wait", 0, "TIME",
        "at the end, wait this long at most for the store to\n"
        "take the rows (default: 10s)"},
    {"store-init", 0, {}, "create the store's tables where missing, and exit"},
    {"resend", 0, "FILE",
        "instead of a run, send the store what it lacks of\n"
        "the finished log FILE (a run cut short, or a log of\n"
        "the window), with FILE.times where there is one"},
    {"quiet", 'q', {},
        "no progress line and no summary at the end; errors\n"
        "are still shown"},
    {"help", 'h', {}, "show this help and exit"},
    {"version", 'V', {}, "show the version and the driver library, and exit"},
}};

// Each rule carries a name for messages, the unit a bare number counts in (seconds here,
// milliseconds for the period, as the usage says), and the shortest and longest accepted span.
constexpr SpanRule kDurationRule {"duration", 1s, 0s, kLongestDuration};
constexpr SpanRule kPeriodRule {"period", 1ms, kShortestPeriod, kLongestPeriod};
constexpr SpanRule kSplitRule {"split period", 1s, kShortestSplit, kLongestDuration};
constexpr SpanRule kSyncRule {"sync interval", 1s, 0s, kLongestSync};
// Unlike the other intervals, a batch interval has a floor of 10ms rather than zero.
constexpr SpanRule kStoreEveryRule {"store interval", 1s, 10ms, kLongestSync};
constexpr SpanRule kStoreWaitRule {"store wait", 1s, 0s, kLongestSync};

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps its count, so a text shorter than the prefix compares unequal instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Parses the whole text as a plain decimal Integer and yields nothing for anything else.
template <typename Integer> std::optional<Integer> ParseWhole(std::string_view text)
{
    Integer value = 0;
    // from_chars takes a leading '-' for signed types, so both signs are refused here; "-3" and
    // "+3" fail just like "abc".
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A non-zero ec covers both a non-number and a value out of range for Integer; the end test
    // refuses trailing text, such as "10x".
    if (ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Joins the range captions in table order, separated by ", ", for error messages and the usage
// text.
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

// Reads a span option's value into `into`; returns an error text or nothing.
template <typename Target> std::string SetSpan(std::string_view value, const SpanRule& rule, Target& into)
{
    // On failure the target is left as it was, so a default survives, but the error is still
    // returned.
    const companion::SpanAnswer answer = companion::ReadSpan(value, rule);
    if (!answer.Span)
        return answer.Error;
    into = *answer.Span;
    return {};
}

// Applies one option with its value; returns an error text or nothing.
std::string Apply(std::string_view option, std::string_view value, Options& options)
{
    // Prefixed to every error of this option, such as "--rows: ".
    const std::string name = "--" + std::string(option) + ": ";
    std::string error;
    // Only options that carry a setting are handled; list, help, version and store-init leave
    // Options alone, and ParseOptions reads them through Asks.
    if (option == "times")
        options.Times = true;
    else if (option == "quiet")
        options.Quiet = true;
    else if (option == "overwrite")
        options.Overwrite = true;
    else if (option == "board") {
        // A board of blanks only is refused; a good one is stored trimmed.
        if (companion::TrimBlanks(value).empty())
            return name + "the board is empty; --list shows them, the first is 0";
        options.Board = std::string(companion::TrimBlanks(value));
    } else if (option == "range") {
        const auto position = RangeByCaption(value);
        if (!position)
            return name + Quoted(value) + " is no input range; the ranges are " + RangeList();
        options.RangePosition = *position;
    } else if (option == "output") {
        if (value.empty())
            return name + "the file name is empty";
        options.Output = std::string(value);
    } else if (option == "duration") {
        error = SetSpan(value, kDurationRule, options.Duration);
    } else if (option == "rows") {
        // Blanks are trimmed first. Zero and values beyond int64 are refused here; the upper limit
        // of a log is checked in CheckRowBudget.
        const auto rows = ParseWhole<std::int64_t>(companion::TrimBlanks(value));
        if (!rows || *rows <= 0)
            return name + Quoted(value) + " is no row count; give a whole number from 1";
        options.Rows = *rows;
    } else if (option == "period") {
        error = SetSpan(value, kPeriodRule, options.Period);
    } else if (option == "split") {
        error = SetSpan(value, kSplitRule, options.Split);
    } else if (option == "store") {
        if (companion::TrimBlanks(value).empty())
            return name + "the store's address is empty";
        // Only the check is done on the trimmed text; the value is stored exactly as given.
        options.Store = std::string(value);
    } else if (option == "resend") {
        if (value.empty())
            return name + "the file name is empty";
        options.Resend = std::string(value);
    } else if (option == "rig") {
        if (companion::TrimBlanks(value).empty())
            return name + "the rig's name is empty";
        options.Rig = std::string(value);
    } else if (option == "store-every") {
        error = SetSpan(value, kStoreEveryRule, options.StoreEvery);
    } else if (option == "store-wait") {
        // A bare "0" sets a zero wait directly; any other text goes through the store-wait rule.
        if (companion::TrimBlanks(value) == "0")
            options.StoreWait = std::chrono::nanoseconds::zero();
        else
            error = SetSpan(value, kStoreWaitRule, options.StoreWait);
    } else if (option == "sync") {
        // "off" or "0" empties Sync, which leaves flushing to the system; CheckStore later refuses
        // that with --store. For other values, a failed span gets ", or off" added so the message
        // names the way out.
        if (companion::TrimBlanks(value) == "off" || companion::TrimBlanks(value) == "0")
            options.Sync.reset();
        else if (error = SetSpan(value, kSyncRule, options.Sync); !error.empty())
            error += ", or off";
    }
    // Returns an empty text unchanged; otherwise the option's name goes in front.
    return error.empty() ? error : name + error;
}

// Whether the run can end as asked before its row numbers run out.
std::string CheckRowBudget(const Options& options)
{
    const std::string most = std::to_string(kMostRows);
    // kMostRows is 2^31, the count of row numbers 0 to 2^31 - 1.
    if (options.Rows && *options.Rows > kMostRows)
        return "--rows: a log numbers at most " + most + " rows";
    if (options.Duration) {
        // The ceiling of duration over period, counted in nanoseconds. For example, 1s at 300ms
        // gives (1e9 + 3e8 - 1) / 3e8 = 4 rows, the scans at 0, 300, 600 and 900ms.
        const std::int64_t rows = (*options.Duration + options.Period - std::chrono::nanoseconds(1)) / options.Period;
        // A duration too long for the budget is still accepted when a --rows within the budget
        // will stop the run first.
        if (rows > kMostRows && (!options.Rows || *options.Rows > kMostRows))
            return "--duration: at this period the run would take " + std::to_string(rows)
                + " rows, and a log numbers at most " + most + "; give a shorter duration or a longer period";
    }
    return {};
}

// The store reads the synced rows back from the log and its side file, so it
// needs both on the disk.
std::string CheckStore(Options& options, bool init, const companion::ReadLine& line)
{
    // Without --store, the first store-only option found in this list is reported.
    if (!options.Store) {
        for (const std::string_view needsStore : {"rig", "store-every", "store-wait", "store-init", "resend"})
            if (companion::Asks(kOptions, line, needsStore))
                return "--" + std::string(needsStore) + ": only with --store";
        return {};
    }
    // With --store-init, only the tables are created and the program exits, so none of a run's
    // checks apply.
    if (init)
        return {};
    if (options.Resend) {
        // The log is there already: nothing of a run's shape applies.
        for (const std::string_view runOnly : {"output", "overwrite", "duration", "rows", "period", "times", "split",
                 "sync", "store-every", "board", "range", "list"})
            if (companion::Asks(kOptions, line, runOnly))
                return "--resend: not with --" + std::string(runOnly) + "; the log FILE is read as it is";
        return {};
    }
    // The store reads rows back from the log, so writing them to standard output leaves it nothing
    // to read.
    if (options.Output == "-")
        return "--store: with --output=- there is no log for the store to send from";
    if (!options.Sync)
        return "--store: the store takes only rows on the disk, so not with --sync off";
    // Forces the times side file that the store reads. This runs after ParseOptions has checked
    // --times against --output=-, and output "-" was refused just above.
    options.Times = true;
    return {};
}

} // namespace

std::optional<std::size_t> RangeByCaption(std::string_view text)
{
    std::string_view number = companion::TrimBlanks(text);
    // At most one sign spelling is removed: the UTF-8 ±, a lone 0xB1 byte, "+/-" or "+-".
    for (const std::string_view sign : {"\u00b1", "\xb1", "+/-", "+-"}) {
        if (StartsWith(number, sign)) {
            number.remove_prefix(sign.size());
            break;
        }
    }
    number = companion::TrimBlanks(number);
    // One trailing V or v is dropped, after blanks around the sign were trimmed.
    if (!number.empty() && (number.back() == 'V' || number.back() == 'v'))
        number.remove_suffix(1);
    const auto wanted = companion::ParseUnsignedNumber(companion::TrimBlanks(number));
    if (!wanted)
        return std::nullopt;
    for (std::size_t position = 0; position < kRanges.size(); ++position) {
        std::string_view caption = kRanges[position].Caption;
        // Every caption is taken to begin with the UTF-8 ±, whose bytes are dropped without a
        // check.
        caption.remove_prefix(std::string_view("\u00b1").size());
        if (caption.back() == 'V')
            caption.remove_suffix(1);
        // The values are compared as ParseUnsignedNumber reads them, not as text, so any spelling
        // that parses to the same number matches the first such range.
        if (companion::ParseUnsignedNumber(caption) == wanted)
            return position;
    }
    return std::nullopt;
}

ParseResult ParseOptions(const std::vector<std::string_view>& arguments)
{
    ParseResult result;
    // Options itself defaults the range to position 0, so the window's default is set here.
    result.Parsed.RangePosition = kDefaultRangePosition;
    Options& options = result.Parsed;

    const companion::ReadLine line = companion::ReadCommandLine(kOptions, arguments);
    // Help and version win over the rest, however they are ordered.
    const bool help = companion::Asks(kOptions, line, "help");
    const bool version = companion::Asks(kOptions, line, "version");
    // Options are applied in command-line order, so a repeated option keeps its last value. The
    // first error stops the loop, and when help or version is asked nothing is applied.
    for (const companion::GivenOption& given : line.Options) {
        if (help || version)
            break;
        result.Error = Apply(kOptions[given.Index].Long, given.Value, options);
        if (!result.Error.empty())
            break;
    }
    // The table's own reading error counts only when no option value failed first.
    if (result.Error.empty())
        result.Error = line.Error;
    // Only the first extra operand is named.
    if (result.Error.empty() && !line.Operands.empty())
        result.Error = "unexpected argument " + Quoted(line.Operands.front());
    if (result.Error.empty() && options.Output == "-" && options.Times)
        result.Error = "--times: with --output=- there is no log file to put the times beside";
    if (result.Error.empty() && options.Output == "-" && options.Split)
        result.Error = "--split: with --output=- there is no log file to split";
    // A split equal to the period is allowed; only a shorter one is refused.
    if (result.Error.empty() && options.Split && *options.Split < options.Period)
        result.Error = "--split: a file's period cannot be shorter than the period of the rows";
    if (result.Error.empty())
        result.Error = CheckRowBudget(options);
    if (result.Error.empty())
        result.Error = CheckStore(options, companion::Asks(kOptions, line, "store-init"), line);

    // Help and version succeed even on a command line that is otherwise wrong.
    if (help || version)
        result.Error.clear();
    const bool list = companion::Asks(kOptions, line, "list");
    const bool init = companion::Asks(kOptions, line, "store-init");
    // Precedence: help, then version, list, store-init, resend, and a run last; with both --list
    // and --store-init, the list is done.
    options.What = help ? Action::Help
        : version       ? Action::Version
        : list          ? Action::List
        : init          ? Action::StoreInit
        : options.Resend ? Action::Resend
                        : Action::Run;
    return result;
}

// The stamp goes before the last dot of the file's own name. "data/run.csv" gives
// "data/run-<stamp>.csv"; "logs.d/run" and ".hidden" have no extension in their own names, so the
// stamp is appended at the end.
std::string SplitLogName(const std::string& output, std::chrono::system_clock::time_point start)
{
    const std::string stamp = "-" + UtcStamp(start, UtcForm::Basic);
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
    // Fixed text, the table's generated option help and RangeList, so the ranges shown are the
    // captions RangeByCaption matches.
    return "Usage: pellomir-log [OPTION]...\n"
           "Scan the 16 analog inputs of a board at a steady period and append each scan\n"
           "to a log in the format of the Pellomir window, until stopped.\n"
           "\n"
        + companion::OptionsUsage(kOptions)
        + "\n"
          "TIME is a number with a unit, ms, s, m (or min), h or d, e.g. 250ms, 1.5s,\n"
          "10m, 2h, 1d.\n"
          "Ranges: "
        + RangeList()
        + ".\n"
          "SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the run after the current row.\n"
          "A run ends with one line on standard error: rows written, grid points missed,\n"
          "the latest scan's lateness and what stopped it.\n"
          "\n"
          "Exit status: 0 the run ended as asked, 1 the log could not be opened,\n"
          "2 a wrong command line (or a board that is not there), 3 a scan failed,\n"
          "4 a row could not be written or handed to the disk, 5 the store refused the\n"
          "run at its start (a wrong password, certificate, database or schema) or\n"
          "--store-init failed, 6 the run ended with rows the store lacks (they are in\n"
          "the log).\n";
}

std::string VersionText()
{
    return companion::VersionLine("pellomir-log");
}

} // namespace pellomir::logger
