/*
 * Checks the log readers. ParseLogRow takes one line: a row number and sixteen values joined by
 * comma and blank, whose decimal separator is the one the values themselves show. LogReader takes
 * appended chunks: it waits for line ends, counts and skips malformed lines, starts over at a
 * header, and drops an endless line. TimesReader follows the side file of row times the same way.
 * Round-trip tests write rows with LogRow and read them back, and a seeded sweep checks that each
 * value parsed is the double from_chars gives.
 */
#include "acquisition/LogReader.h"

#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace pellomir;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A row of sixteen fields where channel 0 holds `first` and channel 15 `last`,
// the rest `between`.
std::string Row(std::string_view number, std::string_view first, std::string_view last = "0.0000",
    std::string_view between = "0.0000")
{
    std::string row(number);
    row += ", ";
    row += first;
    // Channels 1..14 get between, so with first and last the row holds sixteen values.
    for (int channel = 1; channel < 15; ++channel) {
        row += ", ";
        row += between;
    }
    row += ", ";
    row += last;
    return row;
}

// NaN never equals itself, so two NaNs count as the same here.
bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct RowCase {
    const char* Name;
    std::string Line;
    // Refused cases fill only Name, Line and Valid.
    bool Valid;
    std::int64_t RowNumber = 0;
    double First = 0;
    double Last = 0;
    friend std::ostream& operator<<(std::ostream& out, const RowCase& c) { return out << c.Name; }
};

class ParseLogRowTest : public testing::TestWithParam<RowCase> { };

TEST_P(ParseLogRowTest, ReadsWhatTheWindowWritesAndRefusesTheRest)
{
    const RowCase& c = GetParam();
    const auto row = ParseLogRow(c.Line);
    ASSERT_EQ(row.has_value(), c.Valid);
    if (!c.Valid)
        return;
    EXPECT_EQ(row->RowNumber, c.RowNumber);
    EXPECT_PRED2(SameValue, row->Volts.front(), c.First);
    EXPECT_PRED2(SameValue, row->Volts.back(), c.Last);
}

// FifteenValues cuts the last ", 0.0000", 8 characters; in SeparatorOnlyWhereAValueHasOne the
// between values 3 have no separator, so the comma of the last value sets it; in
// SeparatorsDifferInARow the first value uses a comma while the others use a point.
INSTANTIATE_TEST_SUITE_P(Cases, ParseLogRowTest,
    testing::Values(RowCase {"PointSeparator", Row("0", "1.2346", "-0.2500"), true, 0, 1.2346, -0.25},
        RowCase {"CommaSeparator", Row("7", "1,2346", "-0,2500", "0,0000"), true, 7, 1.2346, -0.25},
        RowCase {"MultiByteSeparator",
            Row("8",
                "1\xd9\xab"
                "5000",
                "-10\xd9\xab"
                "0000",
                "0\xd9\xab"
                "0000"),
            true, 8, 1.5, -10.0},
        RowCase {"SeparatorOnlyWhereAValueHasOne", Row("9", "NaN", "2,5000", "3"), true, 9, kNaN, 2.5},
        RowCase {"Exponent", Row("0", "1e5"), false}, RowCase {"Letters", Row("0", "12abc34"), false},
        RowCase {"SeparatorsDifferInARow", Row("0", "1,2346"), false},
        RowCase {"OverlongSeparator", Row("0", "1;;;;;5"), false},
        RowCase {"NotANumber", Row("1", "NaN", "NaN"), true, 1, kNaN, kNaN},
        RowCase {"Infinities", Row("2", "Inf", "-Inf"), true, 2, kInf, -kInf},
        RowCase {"LargeRowNumber", Row("2147483647", "0.0000"), true, 2147483647, 0, 0},
        RowCase {"HugeValue", Row("3", std::string(300, '9') + ".0000"), true, 3, 1e300, 0},
        RowCase {"Empty", "", false}, RowCase {"RowNumberOnly", "5", false},
        RowCase {"FifteenValues", Row("0", "0.0000").substr(0, Row("0", "0.0000").size() - 8), false},
        RowCase {"SeventeenValues", Row("0", "0.0000") + ", 0.0000", false},
        RowCase {"CommaWithoutBlank", Row("0", "0.0000,0.0000"), false},
        RowCase {"TrailingBlank", Row("0", "0.0000") + " ", false}, RowCase {"BlankInValue", Row("0", "1. 5"), false},
        RowCase {"NoFractionDigits", Row("0", "1."), false}, RowCase {"NoIntegerDigits", Row("0", ".5"), false},
        RowCase {"Word", Row("0", "volts"), false}, RowCase {"LowerCaseNan", Row("0", "nan"), false},
        RowCase {"PlusSign", Row("0", "+1.0"), false}, RowCase {"TwoSeparators", Row("0", "1.2.3"), false},
        RowCase {"RowNumberNotANumber", Row("x", "0.0"), false},
        RowCase {"FractionalRowNumber", Row("1.5", "0.0"), false},
        RowCase {"BinaryGarbage", std::string("\0\xff\x01, 1", 7), false}),
    [](const testing::TestParamInfo<RowCase>& info) { return info.param.Name; });

// Whatever the window writes comes back as the value it showed.
TEST(ParseLogRow, ReadsBackRowsOfEverySeparator)
{
    // Channels run from -10 in steps of 1.3, with NaN and -Inf placed to check that special values
    // survive every separator.
    ScanBuffer volts {};
    for (std::size_t channel = 0; channel < volts.size(); ++channel)
        volts[channel] = -10.0 + 1.3 * static_cast<double>(channel);
    volts[3] = kNaN;
    volts[4] = -kInf;
    // The separators include two-byte ones, which the reader must take whole.
    for (const std::string_view separator : {".", ",", "\xd9\xab", "'."}) {
        std::string line = LogRow(42, volts, separator);
        // Drops LogRow's trailing CR LF, which ParseLogRow is not given.
        line.resize(line.size() - 2);
        const auto row = ParseLogRow(line);
        ASSERT_TRUE(row) << line;
        EXPECT_EQ(row->RowNumber, 42);
        for (std::size_t channel = 0; channel < volts.size(); ++channel) {
            // The expected value is the one shown at four decimals, e.g. channel 7 is about -0.9
            // and shows as -0.9000.
            const double shown = std::stod(FormatFixed(volts[channel], 4, "."));
            EXPECT_PRED2(SameValue, row->Volts[channel], shown) << "channel " << channel << " in " << line;
        }
    }
}

// Values are read from their digits at once where a double holds them
// exactly, and by from_chars otherwise: either way the nearest double to
// the decimal, the one from_chars gives.
TEST(ParseLogRow, EveryValueIsTheNearestDouble)
{
    // A fixed seed keeps the 2000 values the same each run; the listed ones go past 2^53 or carry
    // more digits than a double holds.
    std::mt19937_64 random(11);
    std::vector<std::string> values = {"0.0000", "-0.0000", "9007199254740993", "-9007199254740993",
        "0.30000000000000004441", "123456789012345678901234567890.5", "1.00000000000000000000000001",
        "999999999999999.9999", "0.1", "-10.0000", "4503599627370497.5"};
    for (int i = 0; i < 2000; ++i) {
        const int fraction = static_cast<int>(random() % 6);
        std::string value = (random() % 2 ? "-" : "") + std::to_string(random() % 1'000'000'000'000ull);
        if (fraction > 0) {
            value += '.';
            for (int digit = 0; digit < fraction; ++digit)
                value += static_cast<char>('0' + random() % 10);
        }
        values.push_back(value);
    }
    for (const std::string_view separator : {".", ","}) {
        for (const std::string& value : values) {
            double expected = 0;
            std::from_chars(value.data(), value.data() + value.size(), expected);
            std::string shown = value;
            if (const std::size_t point = shown.find('.'); point != std::string::npos)
                shown.replace(point, 1, separator);
            // The value goes into all sixteen places, and the last is checked for its sign so that
            // -0.0000 keeps its minus.
            const auto row = ParseLogRow(Row("3", shown, shown, shown));
            ASSERT_TRUE(row) << shown;
            EXPECT_EQ(row->Volts.front(), expected) << shown;
            EXPECT_EQ(std::signbit(row->Volts.back()), std::signbit(expected)) << shown;
        }
    }
}

// All rows of a file share one separator; a new run in it may bring another.
TEST(LogReader, RowsWithAnotherSeparatorThanTheFirstAreMalformed)
{
    // The first row fixes the comma for the file, so the point row is malformed; a header in the
    // next feed starts a run that may take the point and resets the count.
    LogReader reader;
    std::string log(LogHeader());
    log += LogRow(0, ScanBuffer {}, ",") + LogRow(1, ScanBuffer {}, ".") + LogRow(2, ScanBuffer {}, ",");
    auto feed = reader.Append(log);
    ASSERT_EQ(feed.Records.size(), 2u);
    EXPECT_EQ(feed.Records[1].RowNumber, 2);
    EXPECT_EQ(reader.MalformedLines(), 1u);

    feed = reader.Append(std::string(LogHeader()) + LogRow(0, ScanBuffer {}, "."));
    EXPECT_TRUE(feed.NewRun);
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(reader.MalformedLines(), 0u);
}

std::string LogOf(std::initializer_list<int> rowNumbers)
{
    std::string log(LogHeader());
    for (const int number : rowNumbers)
        log += LogRow(number, ScanBuffer {}, ".");
    return log;
}

TEST(LogReader, HeaderAloneGivesNoRowAndNoComplaint)
{
    LogReader reader;
    const auto feed = reader.Append(LogHeader());
    EXPECT_TRUE(feed.Records.empty());
    EXPECT_TRUE(reader.HeaderSeen());
    EXPECT_EQ(reader.MalformedLines(), 0u);
    EXPECT_EQ(reader.PendingBytes(), 0u);
}

// However the appended bytes are cut, each row is read once and whole.
TEST(LogReader, PartialLastLineIsWaitedFor)
{
    const std::string log = LogOf({0, 1, 2});
    // Feeds the same log in pieces from one byte up; every size must yield rows 0, 1, 2 once and
    // leave nothing pending.
    for (const std::size_t step : {std::size_t {1}, std::size_t {7}, std::size_t {103}, std::size_t {104}}) {
        LogReader reader;
        std::vector<std::int64_t> numbers;
        for (std::size_t at = 0; at < log.size(); at += step) {
            for (const LogSample& row : reader.Append(std::string_view(log).substr(at, step)).Records)
                numbers.push_back(row.RowNumber);
        }
        EXPECT_EQ(numbers, (std::vector<std::int64_t> {0, 1, 2})) << "fed " << step << " bytes at a time";
        EXPECT_EQ(reader.MalformedLines(), 0u);
        EXPECT_EQ(reader.PendingBytes(), 0u);
    }

    // A row cut before its CR LF is held, not read as a shorter row.
    LogReader reader;
    const std::string row = LogRow(5, ScanBuffer {1.25}, ".");
    EXPECT_TRUE(reader.Append(std::string(LogHeader()) + row.substr(0, 9)).Records.empty());
    EXPECT_EQ(reader.PendingBytes(), 9u);
    // Stops before the CR; the CR alone does not end the row.
    EXPECT_TRUE(reader.Append(row.substr(9, row.size() - 10)).Records.empty()); // up to the CR
    const auto feed = reader.Append("\n");
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(feed.Records[0].RowNumber, 5);
    EXPECT_EQ(feed.Records[0].Volts[0], 1.25);
    EXPECT_EQ(reader.MalformedLines(), 0u);
}

TEST(LogReader, MalformedLinesAreCountedAndSkipped)
{
    LogReader reader;
    std::string log = LogOf({0});
    log += "garbage\r\n";
    log += "\r\n";
    log += Row("1", "1.0") + "\r\n";
    log += "3, 1.0\r\n";
    log += Row("2", "2.0") + "\n"; // a line feed alone still ends a line
    const auto feed = reader.Append(log);
    ASSERT_EQ(feed.Records.size(), 3u);
    EXPECT_EQ(feed.Records[1].RowNumber, 1);
    EXPECT_EQ(feed.Records[2].Volts[0], 2.0);
    // The garbage line, the empty line and the two-value line make three.
    EXPECT_EQ(reader.MalformedLines(), 3u);
    EXPECT_FALSE(feed.NewRun);
}

TEST(LogReader, HeaderAfterRowsStartsANewRun)
{
    LogReader reader;
    std::string log = LogOf({0, 1}) + "bad\r\n";
    ASSERT_EQ(reader.Append(log).Records.size(), 2u);
    EXPECT_EQ(reader.MalformedLines(), 1u);

    const auto feed = reader.Append(LogOf({0}));
    EXPECT_TRUE(feed.NewRun);
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(feed.Records[0].RowNumber, 0);
    EXPECT_EQ(reader.MalformedLines(), 0u) << "the count is of the run on show";

    // Both runs in one feed: only the new one's rows come out.
    LogReader fresh;
    // The first run's rows come before the second header and are dropped with it.
    const auto both = fresh.Append(LogOf({0, 1, 2}) + LogOf({0}));
    EXPECT_TRUE(both.NewRun);
    EXPECT_EQ(both.Records.size(), 1u);
}

TEST(LogReader, ResetReadsARewrittenFileFromItsStart)
{
    LogReader reader;
    reader.Append(LogOf({0, 1, 2}) + "half a ro");
    reader.Reset();
    EXPECT_FALSE(reader.HeaderSeen());
    EXPECT_EQ(reader.PendingBytes(), 0u);
    const auto feed = reader.Append(LogOf({0}));
    EXPECT_FALSE(feed.NewRun);
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(feed.Records[0].RowNumber, 0);
}

// A file with no line breaks (a wrong file chosen) is not kept in memory.
TEST(LogReader, EndlessLineIsDroppedAndCountedOnce)
{
    LogReader reader;
    reader.Append(LogHeader());
    // Eight chunks of 1 << 20 bytes without a line break; the reader must hold under 100000 bytes,
    // and the whole overlong line, tail included, counts as one malformed line.
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 8; ++i)
        reader.Append(chunk);
    EXPECT_LT(reader.PendingBytes(), 100'000u);
    const auto feed = reader.Append("tail\r\n" + Row("0", "1.0") + "\r\n");
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(reader.MalformedLines(), 1u);
}

} // namespace

// The side file is read as the log is: split lines wait, a header again
// starts over, and lines that are no times are counted.
// 2026-01-01T00:00:00Z
constexpr std::int64_t kNewYear2026 = 1'767'225'600'000;

TEST(TimesReader, FollowsTheSideFileAsTheLogIsFollowed)
{
    TimesReader reader;
    // The header is quoted and the record after it stops mid-time, so only row 0 comes out until
    // the rest arrives.
    auto feed = reader.Append("\"Row#\",\"UTC\"\r\n0,2026-01-01T00:00:00.000Z\r\n1,2026-01-01T00:00");
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_TRUE(reader.HeaderSeen());
    EXPECT_EQ(reader.MalformedLines(), 0u);
    feed = reader.Append(":00.100Z\r\nnot a time\r\n");
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_EQ(feed.Records[0].RowNumber, 1);
    // The split record joins into 100 ms past the first, while the line that is no time is
    // counted.
    EXPECT_EQ(feed.Records[0].UtcMs, kNewYear2026 + 100);
    EXPECT_EQ(reader.MalformedLines(), 1u);

    feed = reader.Append("\"Row#\",\"UTC\"\r\n0,2026-01-02T00:00:00.000Z\r\n");
    EXPECT_TRUE(feed.NewRun);
    ASSERT_EQ(feed.Records.size(), 1u);
    // A header again starts a new run: the next day's time is one day, 86400000 ms, later, and the
    // count starts over.
    EXPECT_EQ(feed.Records[0].UtcMs, kNewYear2026 + 86'400'000);
    EXPECT_EQ(reader.MalformedLines(), 0u);

    // A 100000-byte line without a break is dropped; it ends at the first line feed and counts
    // once.
    reader.Append(std::string(100'000, 'x'));
    EXPECT_LT(reader.PendingBytes(), 100'000u);
    feed = reader.Append("\n2,2026-01-02T00:00:00.100Z\n");
    ASSERT_EQ(feed.Records.size(), 1u); // a bare line feed ends a line too
    EXPECT_EQ(reader.MalformedLines(), 1u);
}

// Files from before the elapsed column and files with it read alike, and
// either header starts a new run.
TEST(TimesReader, ReadsTwoAndThreeColumnFiles)
{
    // Two-column lines leave ElapsedUs empty; three-column lines give it in microseconds, 0.100012
    // s as 100012.
    TimesReader reader;
    auto feed = reader.Append("\"Row#\",\"UTC\"\r\n0,2026-01-01T00:00:00.000Z\r\n");
    ASSERT_EQ(feed.Records.size(), 1u);
    EXPECT_FALSE(feed.Records[0].ElapsedUs);

    feed = reader.Append("\"Row#\",\"UTC\",\"Elapsed\"\r\n0,2026-01-01T00:00:05.000Z,0.000000\r\n"
                         "1,2026-01-01T00:00:04.100Z,0.100012\r\n");
    EXPECT_TRUE(feed.NewRun);
    ASSERT_EQ(feed.Records.size(), 2u);
    EXPECT_EQ(feed.Records[1].RowNumber, 1);
    // UTC may go backwards while elapsed goes on, so the two are read apart.
    EXPECT_EQ(feed.Records[1].UtcMs, kNewYear2026 + 4'100); // the wall clock was set back
    EXPECT_EQ(feed.Records[1].ElapsedUs, 100'012);
    EXPECT_EQ(reader.MalformedLines(), 0u);

    feed = reader.Append("\"Row#\",\"UTC\"\r\n");
    EXPECT_TRUE(feed.NewRun);
}
