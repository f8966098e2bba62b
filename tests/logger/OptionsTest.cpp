// The command line as a table: what each good line asks for, and the error
// each wrong one gives.
#include "logger/Options.h"

#include "acquisition/RangeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pellomir;
using namespace pellomir::logger;
using namespace std::chrono_literals;

namespace {

// Each row keeps its arguments as std::string so it owns its text, while ParseOptions takes
// string_views; the views are built over the strings of the caller's vector, which lives in the
// test parameter for the whole call.
ParseResult Parse(const std::vector<std::string>& arguments)
{
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return ParseOptions(views);
}

// One row of the good table: the name the test is shown under, the command line without the
// program name, and the Options the parse must give.
struct GoodLine {
    const char* Name;
    std::vector<std::string> Arguments;
    Options Expected;
};

// Builds a row's expected Options from a bare command line's result, so a row states only what it
// changes; "ListShort", for example, sets What to Action::List and leaves every other field as it
// was.
Options With(void (*change)(Options&))
{
    Options options;
    // A parse with no --range ends at kDefaultRangePosition, so the expected value starts there
    // too; without this line the "Nothing" row and every row not naming a range would differ in
    // RangePosition.
    options.RangePosition = kDefaultRangePosition;
    // The change may also check a default rather than set a field, as "Nothing" does by expecting
    // Sync to be one second.
    change(options);
    return options;
}

// GoogleTest prints a failing parameter with this, so a failure shows the row's name instead of
// the bytes of the struct.
void PrintTo(const GoodLine& line, std::ostream* out)
{
    *out << line.Name;
}

// Runs AskForWhatTheySay once for each GoodLine row in the table below.
class GoodLines : public testing::TestWithParam<GoodLine> { };

TEST_P(GoodLines, AskForWhatTheySay)
{
    // An empty Error means the line was accepted; the assertion stops the test before comparing
    // the fields of a parse that failed.
    const ParseResult result = Parse(GetParam().Arguments);
    ASSERT_EQ(result.Error, "");
    const Options& got = result.Parsed;
    const Options& want = GetParam().Expected;
    // Compared field by field rather than as a whole, so a failure names the field that differs
    // and prints both values.
    EXPECT_EQ(got.What, want.What);
    EXPECT_EQ(got.Board, want.Board);
    EXPECT_EQ(got.Split, want.Split);
    EXPECT_EQ(got.Quiet, want.Quiet);
    EXPECT_EQ(got.Overwrite, want.Overwrite);
    // The range is held as a position in the range table, not as its caption: "+-1.25" and
    // "±1.25V" must both give 3.
    EXPECT_EQ(got.RangePosition, want.RangePosition);
    EXPECT_EQ(got.Output, want.Output);
    // Duration and Period compare as chrono durations, so "1.5h" must come out equal to 90min,
    // with no rounding left over.
    EXPECT_EQ(got.Duration, want.Duration);
    EXPECT_EQ(got.Rows, want.Rows);
    EXPECT_EQ(got.Period, want.Period);
    EXPECT_EQ(got.Times, want.Times);
    // Sync is compared as an optional: "--sync=off" and "--sync 0" must both leave it empty, while
    // a bare "5" gives five seconds.
    EXPECT_EQ(got.Sync, want.Sync);
    EXPECT_EQ(got.Store, want.Store);
    EXPECT_EQ(got.Rig, want.Rig);
    EXPECT_EQ(got.StoreEvery, want.StoreEvery);
    EXPECT_EQ(got.StoreWait, want.StoreWait);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, GoodLines, testing::Values(
    GoodLine {"Nothing", {}, With([](Options& o) { EXPECT_EQ(o.Sync, std::chrono::nanoseconds(1s)); })},
    GoodLine {"List", {"--list"}, With([](Options& o) { o.What = Action::List; })},
    GoodLine {"ListShort", {"-l"}, With([](Options& o) { o.What = Action::List; })},
    GoodLine {"HelpWinsOverTheRest", {"-l", "--version", "--help"}, With([](Options& o) { o.What = Action::Help; })},
    GoodLine {"VersionWinsOverList", {"--list", "-V"}, With([](Options& o) { o.What = Action::Version; })},
    GoodLine {"BoardWithEquals", {"--board=1"}, With([](Options& o) { o.Board = "1"; })},
    GoodLine {"BoardSeparate", {"--board", "0"}, With([](Options& o) { o.Board = "0"; })},
    GoodLine {"BoardShortJoined", {"-b3"}, With([](Options& o) { o.Board = "3"; })},
    GoodLine {"AbbreviatedLong", {"--bo=2", "--ra", "12V"}, With([](Options& o) { o.Board = "2"; o.RangePosition = 0; })},
    GoodLine {"BoardByDevice", {"-b", "/dev/comedi2"}, With([](Options& o) { o.Board = "/dev/comedi2"; })},
    GoodLine {"BoardByNameWithBlanks", {"--board= Simulated board 1 "}, With([](Options& o) { o.Board = "Simulated board 1"; })},
    GoodLine {"Overwrite", {"--overwrite", "-q"}, With([](Options& o) { o.Overwrite = true; o.Quiet = true; })},
    GoodLine {"DurationMinutesInWords", {"-d", "10min"}, With([](Options& o) { o.Duration = 10min; })},
    GoodLine {"PeriodInSecondsJoined", {"-p1.5s"}, With([](Options& o) { o.Period = 1500ms; })},
    GoodLine {"OperandDashAfterOutput", {"-o-"}, With([](Options& o) { o.Output = "-"; })},
    GoodLine {"HelpWinsOverABadValue", {"-n", "0", "--help"}, With([](Options& o) { o.What = Action::Help; })},
    GoodLine {"RangeCaption", {"--range=\u00b12.5V"}, With([](Options& o) { o.RangePosition = 2; })},
    GoodLine {"RangePlusMinus", {"-r", "+-1.25"}, With([](Options& o) { o.RangePosition = 3; })},
    GoodLine {"RangePlusSlashMinus", {"-r", "+/-0.625V"}, With([](Options& o) { o.RangePosition = 4; })},
    GoodLine {"RangeCaptionWithoutUnit", {"-r", "\u00b10.3125"}, With([](Options& o) { o.RangePosition = 5; })},
    GoodLine {"RangeUnitOnTheSmallest", {"-r", "0.3125V"}, With([](Options& o) { o.RangePosition = 5; })},
    GoodLine {"RangeBareNumberLowerUnit", {"-r", "10v"}, With([](Options& o) { o.RangePosition = 6; })},
    GoodLine {"RangeLatin1Sign", {"-r", "\xb1" "5V"}, With([](Options& o) { o.RangePosition = 1; })},
    GoodLine {"RangeBlanks", {"-r", " \u00b1 5 V "}, With([](Options& o) { o.RangePosition = 1; })},
    GoodLine {"Output", {"-o", "run 1.csv"}, With([](Options& o) { o.Output = "run 1.csv"; })},
    GoodLine {"StandardOutput", {"-o", "-"}, With([](Options& o) { o.Output = "-"; })},
    GoodLine {"SplitDays", {"--split=1d"}, With([](Options& o) { o.Split = 24h; })},
    GoodLine {"OutputLookingLikeAnOption", {"--output", "-x.csv"}, With([](Options& o) { o.Output = "-x.csv"; })},
    GoodLine {"DurationBareSeconds", {"-d", "90"}, With([](Options& o) { o.Duration = 90s; })},
    GoodLine {"DurationUnits", {"--duration=1.5h"}, With([](Options& o) { o.Duration = 90min; })},
    GoodLine {"DurationMinutes", {"-d", "10m"}, With([](Options& o) { o.Duration = 10min; })},
    GoodLine {"DurationMilliseconds", {"-d", "250ms"}, With([](Options& o) { o.Duration = 250ms; })},
    GoodLine {"Rows", {"-n", "600"}, With([](Options& o) { o.Rows = 600; })},
    GoodLine {"PeriodBareMilliseconds", {"-p", "250"}, With([](Options& o) { o.Period = 250ms; })},
    GoodLine {"PeriodShortest", {"--period=10ms"}, With([](Options& o) { o.Period = 10ms; })},
    GoodLine {"PeriodLongest", {"--period", "1h"}, With([](Options& o) { o.Period = 1h; })},
    GoodLine {"PeriodWithBlankAndCapital", {"-p", "2 S"}, With([](Options& o) { o.Period = 2s; })},
    GoodLine {"Bundled", {"-tn5"}, With([](Options& o) { o.Times = true; o.Rows = 5; })},
    GoodLine {"EndOfOptions", {"-t", "--"}, With([](Options& o) { o.Times = true; })},
    GoodLine {"OptionsAfterAnother", {"-t", "-o", "a.csv", "-l"}, With([](Options& o) { o.Times = true; o.Output = "a.csv"; o.What = Action::List; })},
    GoodLine {"RowsUpToTheLastNumber", {"-n", "2147483648"}, With([](Options& o) { o.Rows = 2147483648; })},
    GoodLine {"LongestDurationAtALongPeriod", {"-d", "87840h", "-p", "1h"}, With([](Options& o) { o.Duration = 87840h; o.Period = 1h; })},
    GoodLine {"SyncBareSeconds", {"--sync=5"}, With([](Options& o) { o.Sync = 5s; })},
    GoodLine {"SyncWithUnitAbbreviated", {"--sy", "250ms"}, With([](Options& o) { o.Sync = 250ms; })},
    GoodLine {"SyncOff", {"--sync=off"}, With([](Options& o) { o.Sync.reset(); })},
    GoodLine {"SyncZeroIsOff", {"--sync", "0"}, With([](Options& o) { o.Sync.reset(); })},
    GoodLine {"StoreTurnsTimesOn", {"--store", "postgresql://rig7@db/lab?sslmode=verify-full"}, With([](Options& o) { o.Store = "postgresql://rig7@db/lab?sslmode=verify-full"; o.Times = true; })},
    GoodLine {"StoreWithItsTimes", {"--store=host=db dbname=lab", "--rig=bench 3", "--store-every=5s", "--store-wait", "0"}, With([](Options& o) { o.Store = "host=db dbname=lab"; o.Rig = "bench 3"; o.StoreEvery = 5s; o.StoreWait = 0s; o.Times = true; })},
    GoodLine {"StoreInit", {"--store", "dbname=lab", "--store-init"}, With([](Options& o) { o.Store = "dbname=lab"; o.What = Action::StoreInit; })},
    GoodLine {"StoreWithSplit", {"--store=dbname=lab", "--split=1h"}, With([](Options& o) { o.Store = "dbname=lab"; o.Split = 1h; o.Times = true; })},
    GoodLine {"Resend", {"--store=dbname=lab", "--resend", "Log.csv", "--rig=rig3", "-q"}, With([](Options& o) { o.Store = "dbname=lab"; o.Resend = "Log.csv"; o.Rig = "rig3"; o.Quiet = true; o.What = Action::Resend; })},
    GoodLine {"LongDurationEndedByACount", {"-p", "10", "-d", "87840h", "-n", "5"}, With([](Options& o) { o.Period = 10ms; o.Duration = 87840h; o.Rows = 5; })}
));
// clang-format on

struct BadLine {
    // The exact message the parse must report; it is compared as a whole string, so any change of
    // wording or punctuation fails the row.
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Error;
};

// As for GoodLine, GoogleTest shows a failing BadLine by its name.
void PrintTo(const BadLine& line, std::ostream* out)
{
    *out << line.Name;
}

// Runs SayWhatIsWrong once for each BadLine row in the table below.
class BadLines : public testing::TestWithParam<BadLine> { };

TEST_P(BadLines, SayWhatIsWrong)
{
    // Only the error text is checked, not the Options parsed before the error was found.
    EXPECT_EQ(Parse(GetParam().Arguments).Error, GetParam().Error);
}

const std::string kRangeList
    = "the ranges are \u00b112V, \u00b15V, \u00b12.5V, \u00b11.25V, \u00b10.625V, \u00b10.3125, \u00b110V";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, BadLines, testing::Values(
    BadLine {"Unknown", {"--rnge=5"}, "option '--rnge' is not known"},
    BadLine {"Ambiguous", {"--r=5"}, "option '--r' is ambiguous"},
    BadLine {"UnknownShort", {"-x"}, "invalid option -- 'x'"},
    BadLine {"ValueMissing", {"--rows"}, "option '--rows' needs a value"},
    BadLine {"ShortValueMissing", {"-o"}, "option requires an argument -- 'o'"},
    BadLine {"ValueOnAFlag", {"--times=yes"}, "option '--times' takes no value"},
    BadLine {"Positional", {"Log.csv"}, "unexpected argument 'Log.csv'"},
    BadLine {"PositionalAfterEnd", {"--", "-n5"}, "unexpected argument '-n5'"},
    BadLine {"BoardEmpty", {"--board= "}, "--board: the board is empty; --list shows them, the first is 0"},
    BadLine {"RangeNotInTable", {"-r", "7V"}, ("--range: '7V' is no input range; " + kRangeList)},
    BadLine {"RangeNegative", {"-r", "-5"}, ("--range: '-5' is no input range; " + kRangeList)},
    BadLine {"RangeEmpty", {"--range="}, ("--range: '' is no input range; " + kRangeList)},
    BadLine {"RangeUnitOnly", {"-r", "\u00b1V"}, ("--range: '\u00b1V' is no input range; " + kRangeList)},
    BadLine {"OutputEmpty", {"--output="}, "--output: the file name is empty"},
    BadLine {"DurationZero", {"-d", "0"}, "--duration: '0' is no duration; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 3660 d"},
    BadLine {"DurationUnknownUnit", {"-d", "3days"}, "--duration: '3days' is no duration; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 3660 d"},
    BadLine {"DurationHuge", {"-d", "1e300"}, "--duration: '1e300' is no duration; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 3660 d"},
    BadLine {"DurationNotANumber", {"-d", "nan"}, "--duration: 'nan' is no duration; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 3660 d"},
    BadLine {"RowsZero", {"-n", "0"}, "--rows: '0' is no row count; give a whole number from 1"},
    BadLine {"RowsFraction", {"-n", "2.5"}, "--rows: '2.5' is no row count; give a whole number from 1"},
    BadLine {"PeriodTooShort", {"-p", "9ms"}, "--period: '9ms' is no period; give a number with a unit (ms, s, m or min, h, d; a bare number counts milliseconds), from 10 ms to 1 h"},
    BadLine {"PeriodTooLong", {"-p", "61m"}, "--period: '61m' is no period; give a number with a unit (ms, s, m or min, h, d; a bare number counts milliseconds), from 10 ms to 1 h"},
    BadLine {"PeriodNegative", {"-p", "-100"}, "--period: '-100' is no period; give a number with a unit (ms, s, m or min, h, d; a bare number counts milliseconds), from 10 ms to 1 h"},
    BadLine {"SyncNegative", {"--sync=-1"}, "--sync: '-1' is no sync interval; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 1 h, or off"},
    BadLine {"SyncTooLong", {"--sync=2h"}, "--sync: '2h' is no sync interval; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 1 h, or off"},
    BadLine {"SyncWord", {"--sync=never"}, "--sync: 'never' is no sync interval; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), at most 1 h, or off"},
    BadLine {"SyncValueMissing", {"--sync"}, "option '--sync' needs a value"},
    BadLine {"TimesOnStandardOutput", {"-t", "-o", "-"}, "--times: with --output=- there is no log file to put the times beside"},
    BadLine {"SplitOnStandardOutput", {"-o-", "--split=1h"}, "--split: with --output=- there is no log file to split"},
    BadLine {"SplitShorterThanThePeriod", {"--split=1s", "-p", "2s"}, "--split: a file's period cannot be shorter than the period of the rows"},
    BadLine {"SplitTooShort", {"--split=500ms"}, "--split: '500ms' is no split period; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), from 1 s to 3660 d"},
    BadLine {"StoreOnStandardOutput", {"-o-", "--store=dbname=lab"}, "--store: with --output=- there is no log for the store to send from"},
    BadLine {"ResendWithoutStore", {"--resend=Log.csv"}, "--resend: only with --store"},
    BadLine {"ResendWithARunsOption", {"--store=dbname=lab", "--resend=Log.csv", "-o", "b.csv"}, "--resend: not with --output; the log FILE is read as it is"},
    BadLine {"StoreWithoutSync", {"--store=dbname=lab", "--sync=off"}, "--store: the store takes only rows on the disk, so not with --sync off"},
    BadLine {"StoreEmpty", {"--store= "}, "--store: the store's address is empty"},
    BadLine {"RigWithoutStore", {"--rig=a"}, "--rig: only with --store"},
    BadLine {"StoreInitWithoutStore", {"--store-init"}, "--store-init: only with --store"},
    BadLine {"StoreEveryTooShort", {"--store=dbname=lab", "--store-every=1ms"}, "--store-every: '1ms' is no store interval; give a number with a unit (ms, s, m or min, h, d; a bare number counts seconds), from 10 ms to 1 h"},
    BadLine {"FirstErrorWins", {"-n", "0", "--bogus"}, "--rows: '0' is no row count; give a whole number from 1"},
    BadLine {"ValueMissingInABundle", {"-tn"}, "option requires an argument -- 'n'"},
    BadLine {"UnknownInABundle", {"-tx"}, "invalid option -- 'x'"},
    BadLine {"RowsPastTheLastNumber", {"-n", "2147483649"}, "--rows: a log numbers at most 2147483648 rows"},
    // 3660 days at 100 ms: 3,162,240,000 rows, with the period given before or after.
    BadLine {"DurationPastTheLastNumber", {"-d", "87840h"}, "--duration: at this period the run would take 3162240000 rows, and a log numbers at most 2147483648; give a shorter duration or a longer period"},
    BadLine {"DurationPastTheLastNumberWithPeriodLast", {"-d", "6000h", "-p", "10ms"}, "--duration: at this period the run would take 2160000000 rows, and a log numbers at most 2147483648; give a shorter duration or a longer period"}
));
// clang-format on

TEST(Options, EveryCaptionNamesItsOwnRange)
{
    // Each caption in kRanges must parse back to its own position. If two captions were equal, or
    // one were refused, the lookup would give another position or none, and the row for that
    // caption would fail.
    for (std::size_t position = 0; position < pellomir::kRanges.size(); ++position)
        EXPECT_EQ(RangeByCaption(pellomir::kRanges[position].Caption), position) << pellomir::kRanges[position].Caption;
}

// Checks the help text for coverage and width, and the version text byte for byte.
TEST(Options, HelpNamesEveryOptionAndStatus)
{
    const std::string help = UsageText();
    // A plain substring search: "--store" is also found inside "--store-every", so this proves
    // that each name appears somewhere in the text, not that it has its own entry.
    for (const char* option :
        {"--list", "--board", "--range", "--output", "--duration", "--rows", "--period", "--times", "--sync", "--split",
            "--store", "--rig", "--store-every", "--store-wait", "--store-init", "--resend", "--quiet", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The status lines must appear word for word; only statuses 4 and 6 are checked here.
    EXPECT_NE(help.find("4 a row could not be written"), std::string::npos);
    EXPECT_NE(help.find("6 the run ended with rows the store lacks"), std::string::npos);
    // A terminal's width, counting characters, not bytes.
    std::size_t start = 0;
    // Walks the text one newline-ended line at a time; when find returns npos the loop stops, so
    // any text after the last newline is not measured.
    for (std::size_t end = help.find('\n'); end != std::string::npos; start = end + 1, end = help.find('\n', start)) {
        const std::string line = help.substr(start, end - start);
        // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. A
        // "±" is the two bytes C2 B1, of which only C2 is counted, so it counts as one character.
        const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xc0) != 0x80; });
        // 80 characters at most, the width of a terminal.
        EXPECT_LE(characters, 80) << line;
    }
    // The whole version line, trailing newline included, with no driver library named.
    EXPECT_EQ(VersionText(), "pellomir-log 1.0.0.0\n");
}

} // namespace
