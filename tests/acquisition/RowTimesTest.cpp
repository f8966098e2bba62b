/*
 * Checks both sides of the row-time side file against each other. ParseTimesLine must read a
 * "row,UTC[,elapsed]" line into a row number, a UTC millisecond count and an optional microsecond
 * count, and must refuse headers and malformed lines. TimesLine must write lines that the same
 * parser reads back to the same values. TimesHeader, IsTimesHeader and TimesFileName are checked
 * for the header text and the side file's name. Each parameterized case carries a name, so a
 * failure reports which line broke.
 */
#include "acquisition/RowTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

using namespace pellomir;
using namespace std::chrono_literals;

namespace {

// One input line and what parsing it must give. Refused lines leave the number fields at their
// zero defaults, and those fields are never compared.
struct TimesCase {
    const char* Name;
    std::string_view Line;
    bool Valid;
    std::int64_t RowNumber = 0;
    std::int64_t UtcMs = 0;
    std::optional<std::int64_t> ElapsedUs = std::nullopt;
    // Printing only the name keeps gtest's failure output readable instead of a dump of the
    // struct's bytes.
    friend std::ostream& operator<<(std::ostream& out, const TimesCase& c) { return out << c.Name; }
};

// 2026-01-01T00:00:00Z
constexpr std::int64_t kNewYear2026 = 1'767'225'600'000;

class ParseTimesLineTest : public testing::TestWithParam<TimesCase> { };

TEST_P(ParseTimesLineTest, ReadsWhatTheLoggerWritesAndRefusesTheRest)
{
    const TimesCase& c = GetParam();
    const auto time = ParseTimesLine(c.Line);
    // ASSERT ends the case on a mismatch, so the dereferences below never touch an empty optional.
    ASSERT_EQ(time.has_value(), c.Valid);
    // A refused line has no values to compare.
    if (!c.Valid)
        return;
    EXPECT_EQ(time->RowNumber, c.RowNumber);
    EXPECT_EQ(time->UtcMs, c.UtcMs);
    EXPECT_EQ(time->ElapsedUs, c.ElapsedUs);
}

// "AsWritten" is 10 h 100 ms after midnight, so 10 × 3 600 000 + 100 = 36 000 100 ms past
// kNewYear2026. Date fractions are cut to milliseconds (".123456789" gives 1123); nine digits pass
// and ten are refused. Elapsed seconds are cut to microseconds ("0.123456789" gives 123 456), and
// "316224000.000001" keeps its last microsecond. A value at the top of the int64 microsecond range
// is refused, as are signs, blanks, exponents, a bare "." on either side and a fourth column. The
// lambda makes each Name the test's suffix, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTimesLineTest,
    testing::Values(TimesCase {"AsWritten", "12,2026-01-01T10:00:00.100Z", true, 12, kNewYear2026 + 36'000'100},
        TimesCase {"Epoch", "0,1970-01-01T00:00:00.000Z", true, 0, 0},
        TimesCase {"LeapDay", "1,2024-02-29T23:59:59.999Z", true, 1, 1'709'251'199'999},
        TimesCase {"NoFraction", "3,2026-01-01T00:00:01Z", true, 3, kNewYear2026 + 1000},
        TimesCase {"FineFraction", "3,2026-01-01T00:00:01.123456789Z", true, 3, kNewYear2026 + 1123},
        TimesCase {"ShortFraction", "3,2026-01-01T00:00:01.5Z", true, 3, kNewYear2026 + 1500},
        TimesCase {"LargeRowNumber", "2147483647,2026-01-01T00:00:00.000Z", true, 2147483647, kNewYear2026},
        TimesCase {"Header", "\"Row#\",\"UTC\"", false}, TimesCase {"Empty", "", false},
        TimesCase {"NoRowNumber", ",2026-01-01T00:00:00.000Z", false},
        TimesCase {"NegativeRowNumber", "-1,2026-01-01T00:00:00.000Z", false},
        TimesCase {"NoZone", "1,2026-01-01T00:00:00.000", false},
        TimesCase {"OtherZone", "1,2026-01-01T00:00:00.000+01:00", false},
        TimesCase {"BlankForT", "1,2026-01-01 00:00:00.000Z", false},
        TimesCase {"NoSuchDay", "1,2025-02-29T00:00:00.000Z", false},
        TimesCase {"Month13", "1,2026-13-01T00:00:00.000Z", false},
        TimesCase {"Hour24", "1,2026-01-01T24:00:00.000Z", false},
        TimesCase {"LeapSecond", "1,2026-06-30T23:59:60.000Z", false},
        TimesCase {"EmptyFraction", "1,2026-01-01T00:00:00.Z", false},
        TimesCase {"TooFineFraction", "1,2026-01-01T00:00:00.1234567890Z", false},
        TimesCase {"SignInDate", "1,2026-+1-01T00:00:00.000Z", false},
        TimesCase {"BlankAfterComma", "1, 2026-01-01T00:00:00.000Z", false}, TimesCase {"LogRow", "1, 0.5000", false},
        // The third column, as written since it exists, and what is not one.
        TimesCase {"Elapsed", "12,2026-01-01T10:00:00.100Z,1.200034", true, 12, kNewYear2026 + 36'000'100, 1'200'034},
        TimesCase {"ElapsedZero", "0,2026-01-01T10:00:00.000Z,0.000000", true, 0, kNewYear2026 + 36'000'000, 0},
        TimesCase {"ElapsedWhole", "1,2026-01-01T00:00:00.000Z,86400", true, 1, kNewYear2026, 86'400'000'000},
        TimesCase {"ElapsedShort", "1,2026-01-01T00:00:00.000Z,0.5", true, 1, kNewYear2026, 500'000},
        TimesCase {"ElapsedFineIsCut", "1,2026-01-01T00:00:00.000Z,0.123456789", true, 1, kNewYear2026, 123'456},
        TimesCase {
            "ElapsedDays", "1,2026-01-01T00:00:00.000Z,316224000.000001", true, 1, kNewYear2026, 316'224'000'000'001},
        TimesCase {"ElapsedEmpty", "1,2026-01-01T00:00:00.000Z,", false},
        TimesCase {"ElapsedComma", "1,2026-01-01T00:00:00.000Z,1,500000", false},
        TimesCase {"ElapsedNegative", "1,2026-01-01T00:00:00.000Z,-0.100000", false},
        TimesCase {"ElapsedBlank", "1,2026-01-01T00:00:00.000Z, 0.100000", false},
        TimesCase {"ElapsedExponent", "1,2026-01-01T00:00:00.000Z,1e3", false},
        TimesCase {"ElapsedNoWhole", "1,2026-01-01T00:00:00.000Z,.5", false},
        TimesCase {"ElapsedNoFraction", "1,2026-01-01T00:00:00.000Z,1.", false},
        TimesCase {"ElapsedTooFine", "1,2026-01-01T00:00:00.000Z,0.1234567890", false},
        TimesCase {"ElapsedHuge", "1,2026-01-01T00:00:00.000Z,9223372036854.775807", false},
        TimesCase {"ElapsedBeforeZone", "1,2026-01-01T00:00:00.000,0.1Z", false},
        TimesCase {"FourColumns", "1,2026-01-01T00:00:00.000Z,0.100000,7", false},
        TimesCase {"NewHeader", "\"Row#\",\"UTC\",\"Elapsed\"", false}),
    [](const testing::TestParamInfo<TimesCase>& info) { return info.param.Name; });

// A written case holds the row and time given to TimesLine and the exact line expected back. It
// also holds the elapsed time twice: as given in nanoseconds, and as the microsecond count the
// parser must return.
struct WrittenCase {
    const char* Name;
    std::int64_t RowNumber;
    std::chrono::system_clock::duration SinceEpoch;
    std::string_view Line;
    std::optional<std::chrono::nanoseconds> Elapsed = std::nullopt;
    std::optional<std::int64_t> ElapsedUs = std::nullopt;
    friend std::ostream& operator<<(std::ostream& out, const WrittenCase& c) { return out << c.Name; }
};

class TimesLineTest : public testing::TestWithParam<WrittenCase> { };

// What the logger writes, and that it reads back as the same row, the same
// millisecond and the same microsecond since the start.
TEST_P(TimesLineTest, WritesOneLineThatReadsBack)
{
    const WrittenCase& c = GetParam();
    const std::chrono::system_clock::time_point time(c.SinceEpoch);
    // A case without Elapsed must produce the two-column line, as the first six cases expect.
    const std::string line = TimesLine(c.RowNumber, time, c.Elapsed);
    // TimesLine ends every line with CRLF.
    EXPECT_EQ(line, std::string(c.Line) + "\r\n");

    // Dropping the two-byte CRLF hands the parser only the fields, the same form every
    // ParseTimesLine case above uses.
    const auto read = ParseTimesLine(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->RowNumber, c.RowNumber);
    // floor matches the writer's cut: 999 999 µs past the new year reads back as 999 ms, never
    // 1000.
    EXPECT_EQ(read->UtcMs, std::chrono::floor<std::chrono::milliseconds>(c.SinceEpoch).count());
    EXPECT_EQ(read->ElapsedUs, c.ElapsedUs);
}

// ElapsedIsCut drops the 999 ns below the microsecond. ElapsedLongRun is 2 147 483 647 rows at 10
// ms, which is 21 474 836 470 ms. It is written as "21474836.470000" and read back as 21 474 836
// 470 000 µs.
INSTANTIATE_TEST_SUITE_P(Cases, TimesLineTest,
    testing::Values(WrittenCase {"Epoch", 0, 0ms, "0,1970-01-01T00:00:00.000Z"},
        WrittenCase {
            "NewYear", 12, std::chrono::milliseconds(kNewYear2026) + 10h + 100ms, "12,2026-01-01T10:00:00.100Z"},
        // Cut, not rounded: a time is never written as later than it was.
        WrittenCase {
            "FractionIsCut", 1, std::chrono::milliseconds(kNewYear2026) + 999'999us, "1,2026-01-01T00:00:00.999Z"},
        WrittenCase {
            "LastMomentOfADay", 2, std::chrono::milliseconds(kNewYear2026) - 1ms, "2,2025-12-31T23:59:59.999Z"},
        WrittenCase {"LeapDay", 3, std::chrono::milliseconds(1'709'251'199'999), "3,2024-02-29T23:59:59.999Z"},
        WrittenCase {
            "LastLogRow", 2147483647, std::chrono::milliseconds(kNewYear2026), "2147483647,2026-01-01T00:00:00.000Z"},
        WrittenCase {
            "ElapsedStart", 0, std::chrono::milliseconds(kNewYear2026), "0,2026-01-01T00:00:00.000Z,0.000000", 0ns, 0},
        WrittenCase {"ElapsedIsCut", 7, std::chrono::milliseconds(kNewYear2026) + 700ms,
            "7,2026-01-01T00:00:00.700Z,0.700000", 700'000'999ns, 700'000},
        WrittenCase {"ElapsedPaddedFraction", 9, std::chrono::milliseconds(kNewYear2026),
            "9,2026-01-01T00:00:00.000Z,12.000042", 12s + 42us, 12'000'042},
        // The last row of a run at 10 ms, 248 days in: no digit lost.
        WrittenCase {"ElapsedLongRun", 2147483647, std::chrono::milliseconds(kNewYear2026),
            "2147483647,2026-01-01T00:00:00.000Z,21474836.470000", 21'474'836'470ms, 21'474'836'470'000}),
    [](const testing::TestParamInfo<WrittenCase>& info) { return info.param.Name; });

// The header is no time, the older two-column one is still a header, and the
// side file is named after its log.
TEST(RowTimes, HeaderAndFileName)
{
    const std::string_view header = TimesHeader();
    ASSERT_TRUE(header.ends_with("\r\n"));
    EXPECT_EQ(header, "\"Row#\",\"UTC\",\"Elapsed\"\r\n");
    // The three-column header is refused as a time but accepted as a header once its CRLF is
    // stripped.
    EXPECT_FALSE(ParseTimesLine(header.substr(0, header.size() - 2)));
    EXPECT_TRUE(IsTimesHeader(header.substr(0, header.size() - 2)));
    EXPECT_TRUE(IsTimesHeader("\"Row#\",\"UTC\""));
    // IsTimesHeader takes a line without its ending. It refuses the header that still has its
    // CRLF, a fourth column, and unquoted names.
    EXPECT_FALSE(IsTimesHeader(header));
    EXPECT_FALSE(IsTimesHeader("\"Row#\",\"UTC\",\"Elapsed\",\"x\""));
    EXPECT_FALSE(IsTimesHeader("Row#,UTC"));
    // The side file's name is the log's whole path with ".times" appended, with folders and blanks
    // kept.
    EXPECT_EQ(TimesFileName("Log.csv"), "Log.csv.times");
    EXPECT_EQ(TimesFileName("/data/run 1.csv"), "/data/run 1.csv.times");
}

} // namespace
