/*
 * Pins down the text the acquisition code writes. That covers FormatFixed's rounding and special
 * values, the padded channel line, and the status and name-lookup error texts. It also covers the
 * CSV log header and rows, the one-line forms of entries for the window and for the terminal, and
 * the UTC time stamps. Most cases are table rows run through parameterised tests named after each
 * row's Name.
 */
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace pellomir;

namespace {

// A row for FormatFixed. Separator is a byte string so that multi-byte separators can be tried.
struct FixedCase {
    const char* Name;
    double Value;
    int Decimals;
    const char* Separator;
    const char* Expected;
    friend std::ostream& operator<<(std::ostream& out, const FixedCase& c) { return out << c.Name; }
};

class FormatFixedTest : public testing::TestWithParam<FixedCase> { };

// Rounding is decided on the double's exact binary value. 0.15625 is stored exactly, so it is a
// true tie and goes away from zero to 0.1563, while 2.00005 is stored just below its tie and stays
// 2.0000.
TEST_P(FormatFixedTest, RoundsFromTheExactValueWithTiesAwayFromZero)
{
    const FixedCase& c = GetParam();
    EXPECT_EQ(FormatFixed(c.Value, c.Decimals, c.Separator), c.Expected);
}

// A result that rounds to zero, such as -0.00001 at four decimals, is written without a minus
// sign, just like -0.0.
INSTANTIATE_TEST_SUITE_P(Cases, FormatFixedTest,
    testing::Values(FixedCase {"Zero", 0.0, 4, ".", "0.0000"},
        FixedCase {"NegativeZeroHasNoSign", -0.0, 4, ".", "0.0000"},
        FixedCase {"TinyNegativeRoundsToUnsignedZero", -0.00001, 4, ".", "0.0000"},
        FixedCase {"RoundsUp", 1.23456, 4, ".", "1.2346"}, FixedCase {"NegativeKeepsSign", -0.25, 4, ".", "-0.2500"},
        FixedCase {"TieAwayFromZero", 0.15625, 4, ".", "0.1563"},
        FixedCase {"NegativeTieAwayFromZero", -0.15625, 4, ".", "-0.1563"},
        FixedCase {"TieAtSevenDecimals", 0.00390625, 7, ".", "0.0039063"},
        FixedCase {"JustBelowTieInBinary", 2.00005, 4, ".", "2.0000"},
        FixedCase {"CarryIntoIntegerPart", 9.99996, 4, ".", "10.0000"},
        FixedCase {"CarryAddsDigit", -99.99999, 4, ".", "-100.0000"},
        FixedCase {"CommaSeparator", 1.5, 4, ",", "1,5000"},
        FixedCase {"MultiByteSeparator", 1.5, 2, "\xd9\xab",
            "1\xd9\xab"
            "50"},
        FixedCase {"HugeIsNotCut", 1e20, 4, ".", "100000000000000000000.0000"},
        FixedCase {"Denormal", 5e-324, 4, ".", "0.0000"}, FixedCase {"NaN", std::nan(""), 4, ".", "NaN"},
        FixedCase {"Infinity", std::numeric_limits<double>::infinity(), 4, ".", "Inf"},
        FixedCase {"NegativeInfinity", -std::numeric_limits<double>::infinity(), 7, ".", "-Inf"}),
    [](const testing::TestParamInfo<FixedCase>& info) { return info.param.Name; });

TEST(FormatFixed, LargestDoubleIsWrittenInFull)
{
    const std::string text = FormatFixed(std::numeric_limits<double>::max(), 4, ".");
    // The largest double has 309 digits before the separator, so the text is 309 + 1 + 4 = 314
    // bytes. Only its first digits and its end are checked.
    EXPECT_EQ(text.size(), 309u + 1u + 4u);
    EXPECT_EQ(text.substr(0, 6), "179769");
    EXPECT_EQ(text.substr(text.size() - 5), ".0000");
}

TEST(ChannelLine, PadsChannelAndVoltageToTheirColumns)
{
    // The channel number is padded to two places, and the voltage, with seven decimals, is
    // right-aligned in ten columns. " 1.5000000" is ten wide, while "-10.0000000" is eleven and is
    // written in full.
    EXPECT_EQ(ChannelLine(3, 1.5, "."), "Ch  3:  1.5000000 V");
    EXPECT_EQ(ChannelLine(15, 0.0, "."), "Ch 15:  0.0000000 V");
    EXPECT_EQ(ChannelLine(0, -10.0, "."), "Ch  0: -10.0000000 V") << "wider values are not cut";
    EXPECT_EQ(ChannelLine(7, -1.25, ","), "Ch  7: -1,2500000 V");
    EXPECT_EQ(ChannelLine(2, std::nan(""), "."), "Ch  2:        NaN V");
}

TEST(ChannelLine, MultiByteSeparatorCountsAsOneColumn)
{
    // This separator takes two bytes but one column, so the padding stays one space, the same as
    // with ".".
    EXPECT_EQ(ChannelLine(1, 1.5, "\xd9\xab"),
        "Ch  1:  1\xd9\xab"
        "5000000 V");
}

TEST(ScanErrorLine, ShowsStatusUnsigned)
{
    EXPECT_EQ(ScanErrorLine(7), "Error 7.");
    // Statuses with the top bit set print unsigned: 0x80000001 is 2147483649, not a negative
    // number.
    EXPECT_EQ(ScanErrorLine(0x80000001u), "Error 2147483649.");
    EXPECT_EQ(ScanErrorLine(0xFFFFFFFFu), "Error 4294967295.");
}

TEST(LogHeader, IsTheSeventeenQuotedColumnsIn104Bytes)
{
    EXPECT_EQ(LogHeader(),
        "\"Row#\",\"Ch0\",\"Ch1\",\"Ch2\",\"Ch3\",\"Ch4\",\"Ch5\",\"Ch6\",\"Ch7\",\"Ch8\","
        "\"Ch9\",\"ChA\",\"ChB\",\"ChC\",\"ChD\",\"ChE\",\"ChF\"\r\n");
    // Seventeen quoted names, sixteen commas and CR LF make 104 bytes.
    EXPECT_EQ(LogHeader().size(), 104u);
}

TEST(LogRow, ZerosGiveSixteenFieldsAfterTheRowNumber)
{
    std::string expected = "0";
    for (int i = 0; i < 16; ++i)
        expected += ", 0.0000";
    expected += "\r\n";
    // Each of the sixteen channels follows as ", " and its value at four decimals, and the row
    // ends in CR LF.
    EXPECT_EQ(LogRow(0, ScanBuffer {}, "."), expected);
}

TEST(LogRow, CommaSeparatorStaysInsideItsField)
{
    ScanBuffer volts {};
    volts[0] = 1.23456;
    volts[1] = -0.25;
    volts[15] = 12.0;
    const std::string row = LogRow(41, volts, ",");
    // With "," as the separator, the fields are still divided by ", ". The first 23 bytes hold row
    // 41, channels 0 and 1, and the start of channel 2.
    EXPECT_EQ(row.substr(0, 23), "41, 1,2346, -0,2500, 0,");
    EXPECT_EQ(row.substr(row.size() - 11), ", 12,0000\r\n");
}

TEST(LogRow, NegativeRowNumberHasItsSign)
{
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so negating
    // it would not give an int. The smallest int still prints with its sign.
    EXPECT_EQ(LogRow(-2147483647 - 1, ScanBuffer {}, ".").substr(0, 13), "-2147483648, ");
}

struct ShownCase {
    const char* Name;
    std::u16string Entry;
    std::u16string Shown;
    friend std::ostream& operator<<(std::ostream& out, const ShownCase& c) { return out << c.Name; }
};

class ShownOnOneLineRows : public testing::TestWithParam<ShownCase> { };

TEST_P(ShownOnOneLineRows, CutsAtTheFirstNulAndMarksControls)
{
    EXPECT_EQ(ShownOnOneLine(GetParam().Entry), GetParam().Shown);
}

// A single placeholder character, joined into the expected strings wherever a control character is
// replaced.
const std::u16string kMark(1, kControlPlaceholder);

// Each control character is replaced one for one, so CR LF becomes two marks, and everything from
// the first NUL on is dropped. Printable neighbours of the control ranges, such as the no-break
// space and U+FFFD, are kept.
INSTANTIATE_TEST_SUITE_P(Entries, ShownOnOneLineRows,
    testing::Values(ShownCase {"Plain", u"[0] Board A", u"[0] Board A"},
        ShownCase {"Latin1AndBeyond", u"[1] Me\u00DFkarte \u00E9 \u20AC", u"[1] Me\u00DFkarte \u00E9 \u20AC"},
        ShownCase {"Tab", u"[0] a\tb", u"[0] a" + kMark + u"b"},
        ShownCase {"LineBreaks", u"[0] a\r\nb", u"[0] a" + kMark + kMark + u"b"},
        ShownCase {"EscapeAndBell", u"[0] \x1b[31mred\a", u"[0] " + kMark + u"[31mred" + kMark},
        ShownCase {"DeleteAndC1", u"[0] a\x7f\x85\x9f", u"[0] a" + kMark + kMark + kMark},
        ShownCase {"LineAndParagraphSeparators", u"[0] a\u2028b\u2029", u"[0] a" + kMark + u"b" + kMark},
        ShownCase {"UpToTheFirstNul", std::u16string(u"[0] Before\0after\t", 17), u"[0] Before"},
        ShownCase {"NulFirst", std::u16string(u"\0abc", 4), u""},
        ShownCase {"PrintableNeighboursKept", u" ~\u00a0\u00e9\u20ac\uFFFD", u" ~\u00a0\u00e9\u20ac\uFFFD"},
        ShownCase {"Empty", u"", u""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The terminal's form marks the same characters as the window's, byte for
// byte, wherever the character is one byte in every code page.
TEST(EscapedOnOneLine, MarksWhatTheWindowMarksAsBytes)
{
    // The loop starts at 1 because a NUL would end the text. Each byte below 0x80 is checked
    // against what ShownOnOneLine does with the same character between two letters.
    for (int c = 1; c < 0x80; ++c) {
        const std::string text {'a', static_cast<char>(c), 'b'};
        const bool marked
            = ShownOnOneLine(std::u16string {u'a', static_cast<char16_t>(c), u'b'})[1] == kControlPlaceholder;
        // "a\xNNb" is seven characters plus the terminating NUL, which fills the eight bytes.
        char escape[8];
        std::snprintf(escape, sizeof escape, "a\\x%02xb", c);
        EXPECT_EQ(EscapedOnOneLine(text), marked ? std::string(escape) : text) << c;
    }
    // The line break becomes \x0a and the NUL cuts off the rest, as in the window's form.
    EXPECT_EQ(EscapedOnOneLine(std::string("two\nlines\0!", 11)), "two\\x0alines");
    // Bytes from 0x80 are the code page's letters (UTF-8's and Latin-1's alike).
    EXPECT_EQ(EscapedOnOneLine("Me\xc3\x9f\xdf"), "Me\xc3\x9f\xdf");
}

TEST(UtcStamp, ExtendedForTheTimesAndBasicForFileNames)
{
    using namespace std::chrono;
    const auto time = sys_days {year {2026} / 12 / 17} + hours {4} + minutes {45} + seconds {7} + milliseconds {250};
    // Milliseconds appear only in the extended form; the basic form drops them along with the
    // separators.
    EXPECT_EQ(UtcStamp(time, UtcForm::Extended), "2026-12-17T04:45:07.250Z");
    EXPECT_EQ(UtcStamp(time, UtcForm::Basic), "20261217T044507Z");
    // Before 1970 the stamp still counts down to the day it lies in.
    const auto early = sys_days {year {1969} / 12 / 31} + hours {23} + minutes {59} + seconds {59} + milliseconds {999};
    // Before the epoch the count since the epoch is negative, so the day must be found by rounding
    // down. Rounding toward zero would put this last millisecond into the following day.
    EXPECT_EQ(UtcStamp(early, UtcForm::Extended), "1969-12-31T23:59:59.999Z");
}

TEST(DeviceEntry, BracketsTheIndexBeforeTheName)
{
    EXPECT_EQ(DeviceEntry(0, "abc"), "[0] abc");
    EXPECT_EQ(DeviceEntry(12, ""), "[12] ");
    // A failed name lookup takes the name's place in the entry, with its status shown unsigned.
    EXPECT_EQ(DeviceEntry(2, NameLookupErrorText(5)), "[2] <Error 5 from BRD_GetName>");
    EXPECT_EQ(NameLookupErrorText(0xFFFFFFFFu), "<Error 4294967295 from BRD_GetName>");
}

} // namespace
