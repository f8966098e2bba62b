// The stand-in's configuration as pure functions: parsing, the faults it
// configures, and reading the file.
#include "board/sim/Config.h"
#include "board/sim/Faults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using namespace pellomir::sim;
using namespace std::chrono_literals;

// Runs ParseConfig and hands back the SimConfig alternative; on a ConfigError it records a
// non-fatal failure naming the line and message, then returns a default SimConfig so the test goes
// on and fails on its own checks rather than stopping in std::get on the wrong alternative.
SimConfig Parsed(const std::string& text)
{
    auto parsed = ParseConfig(text);
    if (const ConfigError* error = std::get_if<ConfigError>(&parsed)) {
        ADD_FAILURE() << "line " << error->Line << ": " << error->Message;
        return {};
    }
    // Calling get on the moved variant yields an rvalue, so the parsed config is moved out instead
    // of copied.
    return std::get<SimConfig>(std::move(parsed));
}

// Gives each parameterised case the row's Name as its suffix, e.g. Files/BoardCount.HexNumber, so
// names within a table must be unique and made of letters, digits and underscores, as gtest
// requires.
template <typename Row> std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.Name;
}

// One file text and the number of boards parsing it must yield.
struct CountRow {
    const char* Name;
    const char* Text;
    std::size_t Boards;
};

// Without a boards key the count is two (OnlyAComment, EmptyFile); 256 is the largest accepted;
// 0x10 reads as 16; CRLF endings, blank lines, trailing comments and a leading byte order mark are
// all tolerated.
const CountRow kCountRows[] = {
    {"None", "boards = 0\n", 0},
    {"One", "boards = 1\n", 1},
    {"Five", "boards = 5\n", 5},
    {"Most", "boards = 256\n", 256},
    {"HexNumber", "boards = 0x10\n", 16},
    {"OnlyAComment", "# only a comment\n", 2},
    {"EmptyFile", "", 2},
    {"CommentsBlanksAndCrLf", "# boards for the bench\r\n\r\n   boards=1   # one is enough\r\n", 1},
    {"ByteOrderMark",
        "\xEF\xBB\xBF"
        "boards = 4\n",
        4},
};

class BoardCount : public testing::TestWithParam<CountRow> { };

// Every board, whatever the count, gets the default name "Simulated board N" with N its zero-based
// index, e.g. the third board of Five is "Simulated board 2".
TEST_P(BoardCount, IsTwoUnlessSet)
{
    const SimConfig config = Parsed(GetParam().Text);
    ASSERT_EQ(config.Boards.size(), GetParam().Boards);
    for (std::size_t board = 0; board < config.Boards.size(); ++board)
        EXPECT_EQ(config.Boards[board].Name, "Simulated board " + std::to_string(board));
}

INSTANTIATE_TEST_SUITE_P(Files, BoardCount, testing::ValuesIn(kCountRows), RowName<CountRow>);

// Bytes is a std::string rather than a char pointer so expected names may hold NUL bytes:
// NulInside builds std::string("nul\0inside", 10), whose explicit length of 10 keeps the bytes
// after the NUL.
struct NameRow {
    const char* Name;
    const char* Value;
    std::string Bytes;
};

// Values are spliced after "board.0.name = " as written; raw strings keep the backslashes, so
// escapes are turned into bytes by the parser, not the compiler. Bare values are trimmed and end
// at a '#', while quoted values keep their blanks and any '#'.
const NameRow kNameRows[] = {
    {"Quoted", R"("Bench rig")", "Bench rig"},
    {"BareUpToAComment", R"(  plain words   # and a comment)", "plain words"},
    {"HashInsideQuotes", R"("#not a comment" # but this is)", "#not a comment"},
    {"NulInside", R"("nul\0inside")", std::string("nul\0inside", 10)},
    {"HexEscapes", R"("\x00\x01\xff\xE9")", std::string("\x00\x01\xff\xe9", 4)},
    {"OtherEscapes", R"("quote \" backslash \\ tab \t cr \r lf \n")", "quote \" backslash \\ tab \t cr \r lf \n"},
    {"BlanksKeptInQuotes", R"("  kept blanks  ")", "  kept blanks  "},
    {"TabsAroundTheKey", "\t\"tabbed\"", "tabbed"},
    {"Empty", R"("")", ""},
};

class Names : public testing::TestWithParam<NameRow> { };

TEST_P(Names, AreRawBytesWithEscapes)
{
    const SimConfig config = Parsed(std::string("boards = 1\nboard.0.name = ") + GetParam().Value + "\n");
    ASSERT_EQ(config.Boards.size(), 1u);
    EXPECT_EQ(config.Boards[0].Name, GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(Values, Names, testing::ValuesIn(kNameRows), RowName<NameRow>);

TEST(BoardKeys, SetTheNameLookupTheDelayAndTheChannels)
{
    // One file sets different keys on each of three boards, so each check also shows that a key
    // given for one board leaves the others at their defaults; numbers are accepted in hex
    // (0x80000001) and exponent form (1e-3, -1.25e0).
    const SimConfig config = Parsed("boards = 3\n"
                                    "board.0.name_status = 0x80000001\n"
                                    "board.1.name_length = 300\n"
                                    "board.1.scan_delay_ms = 20\n"
                                    "board.1.time_per_scan_ms = 100\n"
                                    "board.2.scan_delay_ms = 60000\n"
                                    "board.2.channel.15.kind = triangle\n"
                                    "board.2.channel.15.amplitude = 3\n"
                                    "board.2.channel.15.frequency = 1e-3\n"
                                    "board.2.channel.15.offset = -1.25e0\n"
                                    "board.2.channel.15.noise = 0.5\n");
    ASSERT_EQ(config.Boards.size(), 3u);
    // InjectedNameFailure yields the configured name_status, and nullopt for a board that sets
    // none.
    EXPECT_EQ(InjectedNameFailure(config.Boards[0]), 0x80000001u);
    EXPECT_EQ(InjectedNameFailure(config.Boards[1]), std::nullopt);
    EXPECT_EQ(config.Boards[0].ReportedNameLength, std::nullopt);
    EXPECT_EQ(config.Boards[1].ReportedNameLength, 300u);

    // ScanDelay turns scan_delay_ms into a duration, 0 ms when unset; 60000 is the largest value
    // accepted, as the DelayTooLong row shows.
    EXPECT_EQ(ScanDelay(config.Boards[0]), 0ms);
    EXPECT_EQ(ScanDelay(config.Boards[1]), 20ms);
    EXPECT_EQ(ScanDelay(config.Boards[2]), 60000ms);
    EXPECT_EQ(config.Boards[0].TimePerScanMs, 0u) << "the clock unless set";
    EXPECT_EQ(config.Boards[1].TimePerScanMs, 100u);

    const ChannelSignal& signal = config.Boards[2].Channels[15];
    EXPECT_EQ(signal.Kind, WaveKind::Triangle);
    EXPECT_EQ(signal.Amplitude, 3.0);
    EXPECT_EQ(signal.Frequency, 1e-3);
    EXPECT_EQ(signal.Offset, -1.25);
    EXPECT_EQ(signal.Noise, 0.5);
    // Channel 14 sits next to the configured channel 15, so its untouched offset shows that
    // channel keys change only their own channel.
    EXPECT_EQ(config.Boards[2].Channels[14].Offset, -2.5) << "keys not given keep their defaults (board 0's channel 8)";
}

struct FailureWindowRow {
    const char* Name;
    const char* Keys;
    // Expected statuses in scan order, so scan n is checked against index n - 1.
    std::vector<std::uint32_t> Statuses; // of scans 1, 2, ..., 0 for success
};

// scan_fail_from is the first failing scan, counted from 1; scan_fail_count is how many fail, and
// absent or 0 means every scan from then on fails; the status is 5 unless set. For example from 2
// with count 3 fails scans 2, 3 and 4, and scans 5 and 6 succeed again.
const FailureWindowRow kFailureWindowRows[] = {
    {"Never", "", {0, 0, 0, 0, 0, 0}},
    {"ForGoodFromTheThird", "board.0.scan_fail_from = 3\n", {0, 0, 5, 5, 5, 5}},
    {"TheFirstTwo", "board.0.scan_fail_from = 1\nboard.0.scan_fail_count = 2\n", {5, 5, 0, 0, 0, 0}},
    {"ThreeWithTheLargestStatus",
        "board.0.scan_fail_from = 2\nboard.0.scan_fail_count = 3\nboard.0.scan_fail_status = 4294967295\n",
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}},
    {"CountZeroIsForGood", "board.0.scan_fail_from = 4\nboard.0.scan_fail_count = 0\nboard.0.scan_fail_status = 7\n",
        {0, 0, 0, 7, 7, 7}},
};

class ScanFailures : public testing::TestWithParam<FailureWindowRow> { };

TEST_P(ScanFailures, FallInTheConfiguredWindow)
{
    // Two boards are declared so that board 1, given no failure keys, serves as the healthy
    // control.
    const SimConfig config = Parsed(std::string("boards = 2\n") + GetParam().Keys);
    ASSERT_EQ(config.Boards.size(), 2u);
    for (std::size_t scan = 1; scan <= GetParam().Statuses.size(); ++scan) {
        // value_or(0) maps no failure to 0, matching the rows; this cannot clash with a real
        // status because a status of 0 is refused (ZeroFailStatus).
        EXPECT_EQ(InjectedScanFailure(config.Boards[0], scan).value_or(0), GetParam().Statuses[scan - 1])
            << "scan " << scan;
        EXPECT_EQ(InjectedScanFailure(config.Boards[1], scan), std::nullopt) << "the other board is healthy";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ScanFailures, testing::ValuesIn(kFailureWindowRows), RowName<FailureWindowRow>);

// Line is the line the error must name, counted from 1; Says is only a fragment, matched with
// find, so the rest of the wording may change.
struct BadRow {
    const char* Name;
    std::string Text;
    std::size_t Line;
    const char* Says;
};

const BadRow kBadRows[] = {
    {"UnknownKey", "boards = 1\nboard.0.nmae = \"x\"\n", 2, "unknown key \"board.0.nmae\""},
    {"UnknownTopKey", "bords = 1\n", 1, "unknown key \"bords\""},
    {"NoEquals", "boards = 1\nboard.0.name\n", 2, "expected key = value"},
    {"NoKey", "= 1\n", 1, "missing key before ="},
    {"NoValue", "boards =   # nothing\n", 1, "missing value"},
    {"NegativeBoards", "boards = -1\n", 1, "bad value \"-1\": expected a whole number from 0 to 256"},
    {"TooManyBoards", "boards = 257\n", 1, "bad value \"257\": more than 256"},
    {"WordForNumber", "boards = two\n", 1, "bad value \"two\""},
    {"BoardBeyondCount", "boards = 2\n\nboard.2.name = \"x\"\n", 3, "for a board beyond boards = 2"},
    {"BoardBeyondCountBeforeCount", "board.3.name = \"x\"\nboards = 1\n", 1, "beyond boards = 1"},
    {"ChannelSixteen", "board.0.channel.16.kind = dc\n", 1, "index 16 is out of range 0 to 15"},
    {"UnknownKind", "board.0.channel.0.kind = saw\n", 1, "expected dc, sine, triangle, square or ramp"},
    {"UnknownChannelField", "board.0.channel.0.phase = 1\n", 1, "unknown key \"board.0.channel.0.phase\""},
    {"NegativeAmplitude", "board.0.channel.0.amplitude = -1\n", 1, "must not be negative"},
    {"NotANumber", "board.0.channel.0.offset = nan\n", 1, "finite number"},
    {"Overflow", "board.0.channel.0.frequency = 1e999\n", 1, "finite number"},
    {"ZeroFailStatus", "board.0.scan_fail_status = 0\n", 1, "must not be 0"},
    {"ZeroNameStatus", "board.0.name_status = 0\n", 1, "must not be 0"},
    {"StatusTooWide", "board.0.name_status = 0x100000000\n", 1, "more than 4294967295"},
    {"DelayTooLong", "board.0.scan_delay_ms = 60001\n", 1, "more than 60000"},
    {"TimePerScanTooLong", "board.0.time_per_scan_ms = 3600001\n", 1, "more than 3600000"},
    {"Unterminated", "board.0.name = \"open\n", 1, "missing closing quote"},
    {"BadEscape", "board.0.name = \"a\\qb\"\n", 1, "unknown escape \\q"},
    {"ControlBytesShownEscaped", "board.0.channel.0.kind = a\x01\tb\n", 1, "bad value \"a\\x01\\x09b\""},
    {"ShortHexEscape", "board.0.name = \"\\x4\"\n", 1, "two hex digits"},
    {"TextAfterQuote", "board.0.name = \"a\" b\n", 1, "text after the closing quote"},
    {"Duplicate", "boards = 1\n# again\nboards = 1\n", 3, "key \"boards\" already set on line 1"},
};

class BadConfiguration : public testing::TestWithParam<BadRow> { };

TEST_P(BadConfiguration, NamesTheLineAndWhatIsWrong)
{
    // ParseConfig is called directly, not through Parsed, because here an error is the expected
    // outcome.
    const auto parsed = ParseConfig(GetParam().Text);
    const ConfigError* error = std::get_if<ConfigError>(&parsed);
    ASSERT_NE(error, nullptr) << "accepted";
    EXPECT_EQ(error->Line, GetParam().Line);
    EXPECT_NE(error->Message.find(GetParam().Says), std::string::npos) << error->Message;
}

INSTANTIATE_TEST_SUITE_P(Files, BadConfiguration, testing::ValuesIn(kBadRows), RowName<BadRow>);

// A folder of its own for files to read.
class ConfigFile : public testing::Test {
protected:
    // Each fixture gets its own folder under the system temp folder, named with a random number so
    // separate test runs do not share files.
    ConfigFile()
        : Folder(
            std::filesystem::temp_directory_path() / ("pellomir-config-" + std::to_string(std::random_device {}())))
    {
        std::filesystem::create_directories(Folder);
    }
    ~ConfigFile() override
    {
        // The error_code overload of remove_all does not throw, so a failed clean-up is ignored
        // rather than raised from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    // Loads `path`, keeping what it says on stderr.
    SimConfig Load(const std::filesystem::path& path)
    {
        // Everything written to stderr between these two calls is kept in Said, so tests can
        // compare the loader's whole diagnostic exactly.
        testing::internal::CaptureStderr();
        SimConfig config = LoadConfigFile(path.string().c_str());
        Said = testing::internal::GetCapturedStderr();
        return config;
    }

    std::filesystem::path Folder;
    std::string Said;
};

TEST_F(ConfigFile, BadTextIsNamedWithFileAndLineAndServesNoBoards)
{
    const std::filesystem::path path = Folder / "boards.conf";
    std::ofstream(path, std::ios::binary) << "boards = 1\nboard.0.channel.3.kind = saw\n";
    EXPECT_TRUE(Load(path).Boards.empty());
    EXPECT_EQ(Said,
        "TARVIX simulator: " + path.string()
            + ":2: key \"board.0.channel.3.kind\": bad value \"saw\": expected dc, sine, triangle, square or ramp; "
              "serving no boards\n");
}

TEST_F(ConfigFile, LargestAllowedFileIsRead)
{
    const std::filesystem::path path = Folder / "big.conf";
    std::string text = "boards = 3\n";
    // The padding of '#' follows the first newline, so it reads as one comment line; with the
    // final '\n' the file is exactly 1048576 bytes, while TooLarge, one byte longer, is refused,
    // so the limit includes its own size.
    text.resize(1024 * 1024 - 1, '#');
    std::ofstream(path, std::ios::binary) << text << '\n';
    EXPECT_EQ(Load(path).Boards.size(), 3u);
    EXPECT_EQ(Said, "");
}

struct UnreadableRow {
    const char* Name;
    const char* Reason;
};

class UnreadableFile : public ConfigFile, public testing::WithParamInterface<UnreadableRow> { };

// Each case makes its own kind of file; none may block, eat memory or serve a board.
TEST_P(UnreadableFile, IsNamedWithTheReasonAndServesNoBoards)
{
    // The row's Name picks how the file is made; for Missing nothing is created.
    const std::string kind = GetParam().Name;
    std::filesystem::path path = Folder / "boards.conf";
    if (kind == "Missing") {
    } else if (kind == "Folder") {
        std::filesystem::create_directory(path);
    } else if (kind == "TooLarge") {
        std::ofstream(path, std::ios::binary) << std::string(1024 * 1024 + 1, '#');
#if !defined(_WIN32)
    } else if (kind == "Fifo") {
        // A named pipe with no writer would block a reader; the row expects it refused as not a
        // regular file.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "EndlessDevice") {
        // /dev/zero never reaches its end, so reading it through would not finish; it too is
        // refused as not a regular file.
        path = "/dev/zero";
#endif
    }
    EXPECT_TRUE(Load(path).Boards.empty());
    // rfind at position 0 returning 0 is a prefix test: the message must begin with the tag, the
    // path and this phrase.
    EXPECT_EQ(Said.rfind("TARVIX simulator: " + path.string() + ": cannot read the configuration: ", 0), 0u) << Said;
    EXPECT_NE(Said.find(GetParam().Reason), std::string::npos) << Said;
    EXPECT_NE(Said.find("; serving no boards\n"), std::string::npos) << Said;
}

// The Missing reason is the system's error text, which is why only a fragment is matched.
const UnreadableRow kUnreadableRows[] = {
    {"Missing", "No such file or directory"},
    {"Folder", "not a regular file"},
    {"TooLarge", "larger than 1048576 bytes"},
#if !defined(_WIN32)
    {"Fifo", "not a regular file"},
    {"EndlessDevice", "not a regular file"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableFile, testing::ValuesIn(kUnreadableRows), RowName<UnreadableRow>);

// The shipped examples must stay valid and do what their comments promise.
TEST(Examples, LoadWithoutComplaintAndAreAsDescribed)
{
    // Each shipped example must load with nothing on stderr and with the board count listed for
    // it.
    const std::filesystem::path folder = TARVIX_SIM_EXAMPLES;
    const struct {
        const char* File;
        std::size_t Boards;
    } rows[] = {{"default.conf", 2}, {"no-boards.conf", 0}, {"failing-scans.conf", 1}, {"slow-board.conf", 2},
        {"awkward-names.conf", 8}};
    for (const auto& row : rows) {
        testing::internal::CaptureStderr();
        const SimConfig config = LoadConfigFile((folder / row.File).string().c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << row.File;
        EXPECT_EQ(config.Boards.size(), row.Boards) << row.File;
    }

    // The awkward names keep raw non-ASCII bytes and an embedded NUL, and board 7's name is 260
    // bytes, the same size as the name buffer the API tests pass.
    const SimConfig awkward = LoadConfigFile((folder / "awkward-names.conf").string().c_str());
    ASSERT_EQ(awkward.Boards.size(), 8u);
    EXPECT_EQ(awkward.Boards[0].Name, "Me\xdfkarte \xe9");
    EXPECT_EQ(awkward.Boards[1].Name, std::string("Before\0after", 12));
    EXPECT_EQ(awkward.Boards[4].ReportedNameLength, 300u);
    EXPECT_EQ(InjectedNameFailure(awkward.Boards[6]), 0xFFFFFFFFu);
    EXPECT_EQ(awkward.Boards[7].Name.size(), 260u);

    const SimConfig failing = LoadConfigFile((folder / "failing-scans.conf").string().c_str());
    ASSERT_EQ(failing.Boards.size(), 1u);
    // Scan 49 succeeds and scans 50 and 5000 both fail, so the failure window in this example has
    // no end.
    EXPECT_EQ(InjectedScanFailure(failing.Boards[0], 49), std::nullopt);
    EXPECT_EQ(InjectedScanFailure(failing.Boards[0], 50), 2147483655u);
    EXPECT_EQ(InjectedScanFailure(failing.Boards[0], 5000), 2147483655u) << "for good";

    const SimConfig slow = LoadConfigFile((folder / "slow-board.conf").string().c_str());
    ASSERT_EQ(slow.Boards.size(), 2u);
    EXPECT_EQ(ScanDelay(slow.Boards[0]), 0ms);
    EXPECT_EQ(ScanDelay(slow.Boards[1]), 250ms);
}

} // namespace
