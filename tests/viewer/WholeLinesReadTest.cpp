#include "viewer/LogFollower.h"
#include "viewer/RunData.h"
#include "viewer/WholeLinesRead.h"

#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace pellomir;
using namespace pellomir::view;

namespace {

// What a reader handed on, and what it knows at the end.
struct Outcome {
    std::vector<LogSample> Rows;
    std::vector<std::size_t> NewRunsAt; // rows taken when each new run began
    std::size_t Malformed = 0;
    std::string Separator;
    bool HeaderSeen = false;
};

struct Record final : LogReader::Sink {
    Outcome& Out;
    explicit Record(Outcome& out)
        : Out(out)
    {
    }
    void NewRun() override { Out.NewRunsAt.push_back(Out.Rows.size()); }
    void Take(const LogSample& row) override { Out.Rows.push_back(row); }
};

void Finish(const LogReader& reader, Outcome& out)
{
    out.Malformed = reader.MalformedLines();
    out.Separator = reader.Syntax().DecimalSeparator();
    out.HeaderSeen = reader.HeaderSeen();
}

// Bit for bit, NaN included.
void ExpectSame(const Outcome& got, const Outcome& want, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(got.Rows.size(), want.Rows.size());
    for (std::size_t i = 0; i < want.Rows.size(); ++i) {
        ASSERT_EQ(got.Rows[i].RowNumber, want.Rows[i].RowNumber) << "row " << i;
        ASSERT_EQ(std::memcmp(got.Rows[i].Volts.data(), want.Rows[i].Volts.data(), sizeof(ScanBuffer)), 0)
            << "row " << i;
    }
    EXPECT_EQ(got.NewRunsAt, want.NewRunsAt);
    EXPECT_EQ(got.Malformed, want.Malformed);
    EXPECT_EQ(got.Separator, want.Separator);
    EXPECT_EQ(got.HeaderSeen, want.HeaderSeen);
}

std::string Header()
{
    return std::string(LogHeader());
}

// A log with every kind of line in it, in runs of their own separators:
// rows that show no separator before one that does, a row in another's
// separator, malformed and blank lines, CR LF and LF, headers after rows and
// after nothing but malformed lines, and values of every form.
std::string TrickyLog(unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> separators = {".", ",", "\u066b", "'."};
    std::string text = pick(4) == 0 ? std::string() : Header();
    int number = 0;
    for (int run = 0; run < 6; ++run) {
        const std::string separator = separators[static_cast<std::size_t>(pick(4))];
        const std::string other = separator == "." ? "," : ".";
        const int lines = 20 + pick(60);
        for (int i = 0; i < lines; ++i) {
            ScanBuffer volts {};
            for (double& v : volts)
                v = (pick(20001) - 10000) / 1000.0 + pick(10) * 1e-4;
            std::string line;
            switch (pick(16)) {
            case 0:
                line = "\r\n"; // blank
                break;
            case 1:
                line = "garbage, 1.0\n";
                break;
            case 2: {
                ScanBuffer whole {};
                whole.fill(3);
                line = LogRow(number++, whole, separator); // no separator shown
                break;
            }
            case 3:
                line = LogRow(number++, volts, other); // the other separator
                break;
            case 4:
                line = std::to_string(number++) + ", NaN, Inf, -Inf" + std::string(13 * 9, ' ') + "\n";
                break;
            case 5:
                // More digits than the quick path takes.
                line = std::to_string(number++) + ", 0" + separator + "12345678901234567890123";
                for (int c = 1; c < 16; ++c)
                    line += ", -0" + separator + "0001";
                line += "\n";
                break;
            default:
                line = LogRow(number++, volts, separator);
                if (pick(2) == 0 && line.ends_with("\r\n"))
                    line.erase(line.size() - 2, 1); // LF alone
                break;
            }
            text += line;
        }
        if (pick(5) == 0)
            text += "not a row\n";
        text += Header();
        if (pick(3) == 0)
            text += Header(); // a header after a header
    }
    return text;
}

// The reference: the whole text fed at once to one reader.
Outcome ReadAlone(std::string_view text)
{
    Outcome out;
    Record sink(out);
    LogReader reader;
    reader.Append(text, sink);
    Finish(reader, out);
    return out;
}

TEST(WholeLinesReadTest, ChunksReadOnThreadsGiveWhatOneReaderGives)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const std::string log = TrickyLog(seed);
        // A torn row at the end, as while the log grows.
        const std::string torn = "12345, 1.2";
        const Outcome want = ReadAlone(log + torn);
        for (const unsigned threads : {2u, 3u, 8u}) {
            // Chunks of a byte or a few cut at every line; larger ones fall
            // anywhere within rows.
            for (const std::size_t chunk : {std::size_t {1}, std::size_t {7}, std::size_t {150}, std::size_t {4096}}) {
                Outcome got;
                Record sink(got);
                LogReader reader;
                ReadWholeLines(log, reader, sink, {threads, chunk, 0});
                reader.Append(torn, sink);
                Finish(reader, got);
                ExpectSame(got, want,
                    "seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads, chunks of "
                        + std::to_string(chunk));
            }
        }
    }
}

TEST(WholeLinesReadTest, TakesOverFromAReaderPartWayThroughARun)
{
    // What the reader knew before the stretch holds within it: a row in the
    // other separator is malformed, and the count goes on.
    ScanBuffer volts {};
    volts.fill(1.25);
    const std::string before = Header() + LogRow(0, volts, ",") + "junk\n";
    std::string after;
    for (int i = 1; i < 40; ++i)
        after += LogRow(i, volts, i % 5 == 0 ? "." : ",");
    after += Header() + LogRow(0, volts, ".") + LogRow(1, volts, ",");

    const Outcome want = ReadAlone(before + after);
    Outcome got;
    Record sink(got);
    LogReader reader;
    reader.Append(before, sink);
    ReadWholeLines(after, reader, sink, {4, 16, 0});
    Finish(reader, got);
    ExpectSame(got, want, "after rows in commas");
    EXPECT_EQ(got.Malformed, 1u) << "the new run's row in a comma";
    EXPECT_EQ(got.Separator, ".");
}

// The run on show's columns, filled as the viewer fills them.
struct IntoRunData final : ColumnSink {
    RunData Data;
    void NewRun() override { Data.Clear(); }
    void Take(const LogSample& row) override { Data.Append(row); }
    void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
    {
        Data.Append(numbers, volts);
    }
};

void ExpectSameColumns(const RunData& got, const RunData& want)
{
    ASSERT_EQ(got.Size(), want.Size());
    for (std::size_t i = 0; i < want.Size(); ++i) {
        ASSERT_EQ(got.RowNumber(i), want.RowNumber(i)) << "row " << i;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            const float a = got.Value(channel, i);
            const float b = want.Value(channel, i);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << i << ", channel " << channel;
        }
    }
    // Spans of whole blocks and parts of them, across chunks of rows.
    const std::size_t n = want.Size();
    for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>> {
             {0, n}, {1, n - 1}, {127, 129}, {100, 20'000}, {16'383, 16'385}, {n / 3, n / 2}}) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            const RunData::Extent a = got.ExtentOf(channel, first, last);
            const RunData::Extent b = want.ExtentOf(channel, first, last);
            ASSERT_EQ(a.Least, b.Least) << first << ".." << last << ", channel " << channel;
            ASSERT_EQ(a.Greatest, b.Greatest) << first << ".." << last << ", channel " << channel;
        }
    }
}

TEST(WholeLinesReadTest, ColumnsFillTheRunAsRowsOneByOneDo)
{
    // Chunks and blocks of rows of every size and start, NaN and infinities
    // among the values, a restart part-way, rows no longer one by one.
    std::string log = Header();
    ScanBuffer volts {};
    for (int i = 0; i < 40'000; ++i) {
        for (std::size_t c = 0; c < volts.size(); ++c)
            volts[c] = std::sin(i * 0.01 * static_cast<double>(c + 1)) * 9.87654;
        if (i % 997 == 0)
            volts[i % 16] = i % 2 == 0 ? std::nan("") : -HUGE_VAL;
        log += LogRow(i % 5000 == 4999 ? i + 3 : i, volts, ",");
        if (i == 1234)
            log += Header();
    }
    // A chunk's last piece with no rows, after rows in blocks.
    log += "junk\n";
    IntoRunData alone;
    LogReader one;
    one.Append(log, alone);
    for (const std::size_t chunk : {std::size_t {333}, std::size_t {70'000}}) {
        IntoRunData spread;
        LogReader reader;
        ReadWholeLines(log, reader, spread, {5, chunk, 0}, &spread);
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        ExpectSameColumns(spread.Data, alone.Data);
        EXPECT_EQ(reader.MalformedLines(), one.MalformedLines());
    }
}

TEST(WholeLinesReadTest, ALongRunAsColumnsFillsRegionAfterRegion)
{
    // Past the first region and into regions whose pages threads write in
    // ahead, without a log to parse: the columns straight from memory.
    const std::size_t rows = 40 * RunData::kChunkRows + 77;
    std::vector<std::int64_t> numbers(rows);
    std::vector<std::vector<float>> volts(kChannelCount, std::vector<float>(rows));
    RunData oneByOne;
    for (std::size_t i = 0; i < rows; ++i) {
        LogSample row;
        row.RowNumber = static_cast<std::int64_t>(i);
        for (std::size_t c = 0; c < kChannelCount; ++c)
            row.Volts[c] = volts[c][i] = static_cast<float>((i * (c + 3)) % 2001) / 100.0f - 10.0f;
        numbers[i] = row.RowNumber;
        oneByOne.Append(row);
    }
    RunData columns;
    for (std::size_t at = 0; at < rows; at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, rows - at);
        ColumnSink::Columns from;
        for (std::size_t c = 0; c < kChannelCount; ++c)
            from[c] = volts[c].data() + at;
        columns.Append(std::span(numbers.data() + at, n), from);
    }
    ExpectSameColumns(columns, oneByOne);
    columns.Clear();
    EXPECT_EQ(columns.Size(), 0u);
}

class SpreadFollowerTest : public testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pellomir-view-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        Log = (Folder / "Log.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    void Append(std::string_view bytes) const { std::ofstream(Log, std::ios::binary | std::ios::app) << bytes; }

    std::filesystem::path Folder;
    std::string Log;
};

// Polls until the follower has read all there is.
void PollAll(LogFollower& follower, LogReader::Sink& sink, std::size_t maxBytes)
{
    do
        follower.Poll(sink, maxBytes);
    while (follower.MoreToRead());
}

TEST_F(SpreadFollowerTest, AGrowingLogReadsAlikeOnThreadsAndAlone)
{
    const std::string log = TrickyLog(99) + TrickyLog(100);
    LogFollower alone(Log);
    alone.SetSpread({1, 1024 * 1024, 0});
    // Slices of a few hundred bytes, so that each poll's slices begin and end
    // mid-row and the threads' chunks are lines or a few.
    LogFollower spread(Log);
    spread.SetSpread({3, 40, 300});
    Outcome want;
    Outcome got;
    Record wantSink(want);
    Record gotSink(got);
    // The log grows by uneven steps, each ending anywhere in a line.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t step = std::min<std::size_t>(log.size() - at, 1 + (at * 7919) % 2500);
        Append(std::string_view(log).substr(at, step));
        at += step;
        PollAll(alone, wantSink, 1 << 20);
        PollAll(spread, gotSink, 1000);
        ASSERT_EQ(got.Rows.size(), want.Rows.size()) << "at byte " << at;
    }
    want.Malformed = alone.MalformedLines();
    got.Malformed = spread.MalformedLines();
    want.Separator = alone.Syntax().DecimalSeparator();
    got.Separator = spread.Syntax().DecimalSeparator();
    ExpectSame(got, want, "followed");
    EXPECT_EQ(spread.BytesRead(), log.size());
}

} // namespace
