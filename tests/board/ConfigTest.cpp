#include "SimLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr std::uint32_t kPm5 = 0x3031E142u;

TEST(Configuration, SetsTheNumberOfBoards)
{
    for (const auto& [text, highest] : std::initializer_list<std::pair<const char*, int>> {
             {"boards = 0\n", -1}, {"boards = 1\n", 0}, {"boards = 5\n", 4}, {"# only a comment\n", 1}, {"", 1}}) {
        SimLibrary library(SimSetup().Config(text));
        EXPECT_EQ(library.Highest(), highest) << text;
        EXPECT_EQ(library.Scan(highest + 1, kPm5).Status, 1u) << text;
        if (highest >= 0) {
            EXPECT_EQ(library.Name(highest).Name, "Simulated board " + std::to_string(highest)) << text;
        }
    }
}

TEST(Configuration, NamesAreRawBytesWithEscapes)
{
    struct Case {
        const char* Value;
        std::string Bytes;
    };
    const Case cases[] = {
        {R"("Bench rig")", "Bench rig"},
        {R"(  plain words   # and a comment)", "plain words"},
        {R"("#not a comment" # but this is)", "#not a comment"},
        {R"("nul\0inside")", std::string("nul\0inside", 10)},
        {R"("\x00\x01\xff\xE9")", std::string("\x00\x01\xff\xe9", 4)},
        {R"("quote \" backslash \\ tab \t cr \r lf \n")", "quote \" backslash \\ tab \t cr \r lf \n"},
        {R"("  kept blanks  ")", "  kept blanks  "},
        {R"("")", ""},
    };
    for (const Case& c : cases) {
        SimLibrary library(SimSetup().Config(std::string("boards = 1\nboard.0.name = ") + c.Value + "\n"));
        const auto name = library.Name(0);
        ASSERT_EQ(name.Status, 0u) << c.Value;
        EXPECT_EQ(name.Length, c.Bytes.size()) << c.Value;
        EXPECT_EQ(name.Name, c.Bytes) << c.Value;
    }
}

TEST(Configuration, NameLookupCanFailOrReportAnotherLength)
{
    SimLibrary library(SimSetup().Config("boards = 3\n"
                                         "board.0.name_status = 0x80000001\n"
                                         "board.1.name = \"abc\"\n"
                                         "board.1.name_length = 300\n"
                                         "board.2.name = \"abcdef\"\n"
                                         "board.2.name_length = 2\n"));
    const auto failing = library.Name(0);
    EXPECT_EQ(failing.Status, 0x80000001u);
    EXPECT_EQ(failing.Length, 260u);
    EXPECT_EQ(failing.Bytes[0], 0x55);

    const auto longer = library.Name(1);
    ASSERT_EQ(longer.Status, 0u);
    EXPECT_EQ(longer.Length, 300u);
    EXPECT_EQ(std::string(longer.Bytes.data(), 4), std::string("abc\0", 4));
    EXPECT_EQ(longer.Bytes[4], 0x55) << "only the name and its terminator are written";

    const auto shorter = library.Name(2);
    ASSERT_EQ(shorter.Status, 0u);
    EXPECT_EQ(shorter.Length, 2u);
    EXPECT_EQ(std::string(shorter.Bytes.data(), 6), "abcdef");
}

TEST(Configuration, ScansFailInTheConfiguredWindow)
{
    struct Case {
        const char* Keys;
        std::vector<std::uint32_t> Statuses; // of scans 1, 2, ...
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0}},
        {"board.0.scan_fail_from = 3\n", {0, 0, 5, 5, 5, 5}},
        {"board.0.scan_fail_from = 1\nboard.0.scan_fail_count = 2\n", {5, 5, 0, 0, 0, 0}},
        {"board.0.scan_fail_from = 2\nboard.0.scan_fail_count = 3\nboard.0.scan_fail_status = 4294967295\n",
            {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}},
        {"board.0.scan_fail_from = 4\nboard.0.scan_fail_count = 0\nboard.0.scan_fail_status = 7\n", {0, 0, 0, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SimLibrary library(SimSetup().Config(std::string("boards = 2\n") + c.Keys));
        for (std::size_t scan = 0; scan < c.Statuses.size(); ++scan) {
            const auto result = library.Scan(0, kPm5);
            EXPECT_EQ(result.Status, c.Statuses[scan]) << c.Keys << "scan " << scan + 1;
            if (result.Status != 0) {
                EXPECT_EQ(result.Values[0], SimLibrary::kSentinel) << c.Keys << "scan " << scan + 1;
            }
        }
        EXPECT_EQ(library.Scan(1, kPm5).Status, 0u) << "the other board is healthy: " << c.Keys;
    }
}

TEST(Configuration, SlowBoardStillScans)
{
    SimLibrary library(SimSetup().Config("boards = 1\nboard.0.scan_delay_ms = 20\n"));
    EXPECT_EQ(library.Scan(0, kPm5).Status, 0u);
}

TEST(Configuration, AcceptsCommentsBlanksAndCrLf)
{
    SimLibrary library(SimSetup().Config("# boards for the bench\r\n"
                                         "\r\n"
                                         "   boards=1   # one is enough\r\n"
                                         "\tboard.0.name\t=\t\"tabbed\"\r\n"
                                         "board.0.channel.15.kind = dc\r\n"
                                         "board.0.channel.15.offset = -1.25e0\r\n"));
    ASSERT_EQ(library.Highest(), 0);
    EXPECT_EQ(library.Name(0).Name, "tabbed");
    EXPECT_EQ(library.Scan(0, kPm5).Values[15], -1.25);
}

TEST(Configuration, SkipsALeadingByteOrderMark)
{
    SimLibrary library(SimSetup().Config("\xEF\xBB\xBF"
                                         "boards = 4\n"));
    EXPECT_EQ(library.Highest(), 3);
}

struct BadFile {
    const char* Name;
    std::string Text;
    int Line;
    const char* Says;
    friend std::ostream& operator<<(std::ostream& out, const BadFile& c) { return out << c.Name; }
};

const BadFile kBadFiles[] = {
    {"UnknownKey", "boards = 1\nboard.0.nmae = \"x\"\n", 2, "unknown key \"board.0.nmae\""},
    {"UnknownTopKey", "bords = 1\n", 1, "unknown key \"bords\""},
    {"NoEquals", "boards = 1\nboard.0.name\n", 2, "expected key = value"},
    {"NoKey", "= 1\n", 1, "missing key"},
    {"NoValue", "boards =   # nothing\n", 1, "missing value"},
    {"NegativeBoards", "boards = -1\n", 1, "bad value \"-1\""},
    {"TooManyBoards", "boards = 257\n", 1, "more than 256"},
    {"WordForNumber", "boards = two\n", 1, "bad value \"two\""},
    {"BoardBeyondCount", "boards = 2\n\nboard.2.name = \"x\"\n", 3, "beyond boards = 2"},
    {"BoardBeyondCountBeforeCount", "board.3.name = \"x\"\nboards = 1\n", 1, "beyond boards = 1"},
    {"ChannelSixteen", "board.0.channel.16.kind = dc\n", 1, "out of range"},
    {"UnknownKind", "board.0.channel.0.kind = saw\n", 1, "expected dc, sine, triangle, square or ramp"},
    {"UnknownChannelField", "board.0.channel.0.phase = 1\n", 1, "unknown key"},
    {"NegativeAmplitude", "board.0.channel.0.amplitude = -1\n", 1, "must not be negative"},
    {"NotANumber", "board.0.channel.0.offset = nan\n", 1, "finite number"},
    {"Overflow", "board.0.channel.0.frequency = 1e999\n", 1, "finite number"},
    {"ZeroFailStatus", "board.0.scan_fail_status = 0\n", 1, "must not be 0"},
    {"ZeroNameStatus", "board.0.name_status = 0\n", 1, "must not be 0"},
    {"StatusTooWide", "board.0.name_status = 0x100000000\n", 1, "more than 4294967295"},
    {"DelayTooLong", "board.0.scan_delay_ms = 60001\n", 1, "more than 60000"},
    {"Unterminated", "board.0.name = \"open\n", 1, "missing closing quote"},
    {"BadEscape", "board.0.name = \"a\\qb\"\n", 1, "unknown escape \\q"},
    {"ControlBytesShownEscaped", "board.0.channel.0.kind = a\x01\tb\n", 1, "bad value \"a\\x01\\x09b\""},
    {"ShortHexEscape", "board.0.name = \"\\x4\"\n", 1, "two hex digits"},
    {"TextAfterQuote", "board.0.name = \"a\" b\n", 1, "text after the closing quote"},
    {"Duplicate", "boards = 1\n# again\nboards = 1\n", 3, "already set on line 1"},
};

class BadConfiguration : public testing::TestWithParam<BadFile> { };

TEST_P(BadConfiguration, NamesFileAndLineAndServesNoBoards)
{
    const BadFile& bad = GetParam();
    testing::internal::CaptureStderr();
    std::string message;
    {
        SimLibrary library(SimSetup().Config(bad.Text));
        const std::int32_t highest = library.Highest();
        message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(highest, -1);
        EXPECT_EQ(library.Scan(0, kPm5).Status, 1u);
        const std::string where = (library.Folder() / "boards.conf").string() + ":" + std::to_string(bad.Line) + ": ";
        EXPECT_NE(message.find(where), std::string::npos) << message;
    }
    EXPECT_NE(message.find(bad.Says), std::string::npos) << message;
    EXPECT_NE(message.find("no boards"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadConfiguration, testing::ValuesIn(kBadFiles),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BadConfiguration, UnreadableFileIsNamedAndServesNoBoards)
{
    SimLibrary holder;
    for (const auto& path : {holder.Folder() / "missing.conf", holder.Folder()}) {
        testing::internal::CaptureStderr();
        SimLibrary library(SimSetup().ConfigAt(path.string()));
        const std::int32_t highest = library.Highest();
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(highest, -1) << path;
        EXPECT_NE(message.find(path.string() + ": cannot read the configuration"), std::string::npos) << message;
    }
}

} // namespace

namespace {

// The shipped examples must stay valid and do what their comments promise.
TEST(Examples, LoadWithoutComplaint)
{
    const std::filesystem::path folder = TARVIX_SIM_EXAMPLES;
    for (const auto& [file, highest] : std::initializer_list<std::pair<const char*, int>> {{"default.conf", 1},
             {"no-boards.conf", -1}, {"failing-scans.conf", 0}, {"slow-board.conf", 1}, {"awkward-names.conf", 7}}) {
        testing::internal::CaptureStderr();
        SimLibrary library(SimSetup().ConfigAt((folder / file).string()));
        EXPECT_EQ(library.Highest(), highest) << file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file;
    }
}

TEST(Examples, AwkwardNamesAndFailingScansAreAsDescribed)
{
    const std::filesystem::path folder = TARVIX_SIM_EXAMPLES;
    {
        SimLibrary library(SimSetup().ConfigAt((folder / "awkward-names.conf").string()));
        EXPECT_EQ(library.Name(0).Name, "Me\xdfkarte \xe9");
        EXPECT_EQ(library.Name(1).Name, std::string("Before\0after", 12));
        EXPECT_EQ(library.Name(4).Length, 300u);
        EXPECT_EQ(library.Name(6).Status, 0xFFFFFFFFu);
        EXPECT_EQ(library.Name(7).Length, 260u);
    }
    SimLibrary library(SimSetup().ConfigAt((folder / "failing-scans.conf").string()));
    for (int scan = 1; scan < 50; ++scan)
        ASSERT_EQ(library.Scan(0, kPm5).Status, 0u) << scan;
    EXPECT_EQ(library.Scan(0, kPm5).Status, 2147483655u);
}

} // namespace
