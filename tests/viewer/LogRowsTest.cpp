/*
 * Checks LogRows and LogTimes, the sources that read rows and times again from the file after a
 * follower has passed them. A follower given a source through SetPlaces records places in the file
 * as it reads; a sink keeps what it took, and the source's Reread must give back exactly those
 * records or refuse. Each sink builds the RecordsTaken the source asks for: how many records the
 * holder has, plus, for a split run, the number offset of the part being read. The tests vary how
 * the log is read, change the file under the source, reread from another thread, and join a split
 * run's parts.
 */
#include "viewer/LogRows.h"

#include "tests/viewer/SplitFolder.h"
#include "viewer/LogFollower.h"
#include "viewer/SplitRun.h"
#include "viewer/TimeColumns.h"

#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pellomir;
using namespace pellomir::view;

namespace {

using Volts = std::array<float, kChannelCount>;

// The rows a holder took as a follower read them, and the source told where
// they stand in the file.
struct HeldRows final : ColumnSink {
    std::vector<std::int64_t> Numbers;
    std::vector<Volts> Values;
    // What a split run adds to the numbers of the part read now.
    std::function<std::int64_t()> PartOffset;
    // Source's callback reads Numbers and PartOffset through this at call time, not at
    // construction.
    LogRows Source;

    // Places as close as the follower tells of them, unless told.
    explicit HeldRows(std::uint64_t placeBytes = 1)
        : Source(
            [this] {
                // With no PartOffset set the offset is 0, as for a log of one part.
                return RecordsTaken {Numbers.size(), PartOffset ? PartOffset() : 0};
            },
            placeBytes)
    {
    }

    // The held rows and the source's places are cleared together, so places kept for the last run
    // cannot answer for the new one.
    void NewRun() override
    {
        Numbers.clear();
        Values.clear();
        Source.Clear();
    }
    void Take(const LogSample& row) override
    {
        // Values are narrowed to float as TakeColumns stores them, so rereads, which come back as
        // floats, compare bit for bit.
        Numbers.push_back(row.RowNumber);
        Volts volts {};
        for (std::size_t c = 0; c < kChannelCount; ++c)
            volts[c] = static_cast<float>(row.Volts[c]);
        Values.push_back(volts);
    }
    void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
    {
        // Turns the per-channel columns into one Volts array per row, the same shape Take keeps.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            Numbers.push_back(numbers[i]);
            Volts row {};
            for (std::size_t c = 0; c < kChannelCount; ++c)
                row[c] = volts[c][i];
            Values.push_back(row);
        }
    }
};

// Reads the rows [first, first + count) again; false as the source answers.
bool Reread(LogRows& source, std::size_t first, std::size_t count, std::vector<std::int64_t>& numbers,
    std::vector<Volts>& values)
{
    // Both buffers are filled with -1, so anything the reread leaves unwritten shows as a mismatch
    // rather than a value left from the last call.
    numbers.assign(count, -1);
    std::vector<std::vector<float>> columns(kChannelCount, std::vector<float>(count, -1.0f));
    std::array<float*, kChannelCount> volts {};
    for (std::size_t c = 0; c < kChannelCount; ++c)
        volts[c] = columns[c].data();
    const bool read = source.Reread(first, numbers, volts);
    // Values are copied back even when the read is refused; callers go by the returned flag.
    values.assign(count, Volts {});
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < kChannelCount; ++c)
            values[i][c] = columns[c][i];
    return read;
}

// Every stretch of a few lengths reads again as the holder took it, bit for
// bit (NaN too), and nothing beyond the last row.
void ExpectRereadsAsTaken(HeldRows& held, const std::string& where)
{
    const std::size_t size = held.Numbers.size();
    std::vector<std::int64_t> numbers;
    std::vector<Volts> values;
    for (std::size_t first = 0; first < size; ++first) {
        // Lengths 1, 7 and 64 wherever they fit, plus the rest of the rows from first, which
        // always fits.
        for (const std::size_t count : {std::size_t {1}, std::size_t {7}, std::size_t {64}, size - first}) {
            if (first + count > size)
                continue;
            ASSERT_TRUE(Reread(held.Source, first, count, numbers, values))
                << where << ": rows " << first << " + " << count << " of " << size;
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(numbers[i], held.Numbers[first + i]) << where << ": row " << first + i;
                // memcmp compares the bits, so NaN rows, which never equal themselves, still match
                // and a sign difference would not.
                ASSERT_EQ(std::memcmp(values[i].data(), held.Values[first + i].data(), sizeof(Volts)), 0)
                    << where << ": row " << first + i;
            }
        }
    }
    // Stretch after stretch, as an export reads them: each goes on from
    // where the last ended.
    for (const std::size_t count : {std::size_t {3}, std::size_t {29}}) {
        for (std::size_t first = 0; first + count <= size; first += count) {
            ASSERT_TRUE(Reread(held.Source, first, count, numbers, values))
                << where << ": in turn, rows " << first << " + " << count;
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(numbers[i], held.Numbers[first + i]) << where << ": in turn, row " << first + i;
                ASSERT_EQ(std::memcmp(values[i].data(), held.Values[first + i].data(), sizeof(Volts)), 0)
                    << where << ": in turn, row " << first + i;
            }
        }
    }
    // The row one past the last taken must be refused.
    EXPECT_FALSE(Reread(held.Source, size, 1, numbers, values)) << where << ": a row not written yet";
}

// A log with every kind of line: runs of their own decimal separators (rows
// showing none before one that does), rows in another run's separator,
// malformed, blank and overlong lines, CR LF and LF, NaN and infinities,
// headers after rows and after a header.
std::string EveryKindOfLine(unsigned seed, int runs)
{
    // A fixed seed gives the same text each call; pick(n) yields 0 to n-1 by modulo.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Four separators, some more than one byte long, so rows vary in length and in how they parse.
    const std::vector<std::string> separators = {".", ",", "\u066b", "'."};
    std::string text(LogHeader());
    int number = 0;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) {
            text += LogHeader();
            if (pick(3) == 0)
                text += LogHeader();
        }
        const std::string separator = separators[static_cast<std::size_t>(pick(4))];
        // A separator other than the run's: "," for a "." run and "." for any other.
        const std::string other = separator == "." ? "," : ".";
        const int lines = 40 + pick(80);
        for (int i = 0; i < lines; ++i) {
            ScanBuffer volts {};
            for (double& v : volts)
                v = (pick(20001) - 10000) / 1000.0 + pick(10) * 1e-4;
            std::string line;
            // Cases 0 to 5 each come once in twenty on average; the default, a plain row, fourteen
            // times in twenty.
            switch (pick(20)) {
            case 0:
                line = "\r\n";
                break;
            case 1:
                line = "garbage, 1.0\n";
                break;
            case 2:
                // Every channel set to the same whole value.
                volts.fill(3);
                line = LogRow(number++, volts, separator);
                break;
            case 3:
                line = LogRow(number++, volts, other);
                break;
            case 4:
                // Three special values, then thirteen more written as 1, the run's separator and
                // 5.
                line = std::to_string(number++) + ", NaN, Inf, -Inf";
                for (int c = 3; c < 16; ++c)
                    line += ", 1" + separator + "5";
                line += "\n";
                break;
            case 5:
                line = std::string(70 * 1024, '7') + "\n"; // longer than any row
                break;
            default:
                line = LogRow(number++, volts, separator);
                if (pick(2) == 0)
                    line.erase(line.size() - 2, 1); // LF alone
                break;
            }
            text += line;
        }
    }
    return text;
}

class LogRowsTest : public testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pellomir-rows-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        Log = (Folder / "Log.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // Unlike the follower tests, the default here appends, so a Write without a mode grows the
    // log.
    void Write(std::string_view bytes, std::ios::openmode mode = std::ios::app) const
    {
        std::ofstream(Log, std::ios::binary | std::ios::out | mode) << bytes;
    }

    std::filesystem::path Folder;
    std::string Log;
};

// Spread goes to SetSpread and PlaceBytes to HeldRows, so each mode tests one way of reading and
// one spacing of places.
struct ReadMode {
    const char* Name;
    ReadSpread Spread;
    std::size_t PollBytes; // at most, each poll
    std::uint64_t PlaceBytes = 1;
};

// However the follower read the log, alone or on threads, in large polls or
// small ones ending mid-line, the rows read again are the rows it gave, run
// after run as the log grows.
TEST_F(LogRowsTest, RowsReadAgainAreTheRowsFirstReadHoweverTheyWereRead)
{
    const std::string log = EveryKindOfLine(7, 4);
    const std::vector<ReadMode> modes = {
        {"alone, in large polls", {1, 1024 * 1024, 0}, 1 << 20},
        {"alone, in polls of 97 bytes", {1, 1024 * 1024, 0}, 97},
        {"on threads, pieces of a line or a few", {3, 40, 300}, 1 << 20},
        {"on threads, in polls of 5000 bytes", {3, 256, 1000}, 5000},
        // Read from the run's start, or from where the last reread ended.
        {"alone, places as far apart as the viewer's", {1, 1024 * 1024, 0}, 4096, FilePlaces::kPlaceBytes},
    };
    for (const ReadMode& mode : modes) {
        // Empties the log before each mode, so every mode reads the same text from its first byte.
        Write("", std::ios::trunc);
        HeldRows held(mode.PlaceBytes);
        LogFollower follower(Log);
        follower.SetSpread(mode.Spread);
        // Set before the first Poll, so places are kept from the start of the file.
        follower.SetPlaces(&held.Source);
        // The log grows by uneven steps, each ending anywhere in a line.
        for (std::size_t at = 0, step = 0; at < log.size(); ++step) {
            // Steps of 1 + (step * 7919) % 40000 bytes: 1 for step 0, 7920 for step 1, 15839 for
            // step 2, then 7515 for step 6, so steps end anywhere in a line.
            const std::size_t grow = std::min<std::size_t>(log.size() - at, 1 + (step * 7919) % 40000);
            Write(std::string_view(log).substr(at, grow));
            at += grow;
            // Polls until nothing more is waiting, so every whole line written so far is taken
            // before it is checked.
            do
                follower.Poll(held, mode.PollBytes);
            while (follower.MoreToRead());
            ExpectRereadsAsTaken(held, std::string(mode.Name) + ", at byte " + std::to_string(at));
            // A failed ASSERT inside the helper returns only from the helper; this stops the test
            // there instead of piling up failures.
            if (HasFatalFailure())
                return;
        }
        EXPECT_GT(held.Numbers.size(), 30u) << mode.Name << ": the last run's rows";
        // Only places one byte apart guarantee more than one place; at the viewer's spacing the
        // log may be too short for a second.
        if (mode.PlaceBytes == 1) {
            EXPECT_GT(held.Source.PlaceCount(), 1u) << mode.Name;
        }
    }
}

TEST_F(LogRowsTest, PlacesAreKeptAboutEveryHalfMegabyte)
{
    // A long log read the way the viewer reads it: few places, and reread
    // from the nearest.
    std::string log(LogHeader());
    ScanBuffer volts {};
    for (int row = 0; row < 60'000; ++row) {
        // One channel per row takes row / 7, cycling through sixteen, so values differ from row to
        // row.
        volts[row % 16] = row / 7.0;
        log += LogRow(row, volts, ".");
    }
    Write(log, std::ios::trunc);
    // Counts rows without keeping them; the source's callback tells it only the count.
    struct Held final : LogReader::Sink {
        std::size_t Count = 0;
        LogRows Source {[this] { return RecordsTaken {Count}; }};
        void NewRun() override { }
        void Take(const LogSample&) override { ++Count; }
    } held;
    LogFollower follower(Log);
    follower.SetPlaces(&held.Source);
    follower.SetSpread({1, 1024 * 1024, 0});
    do
        follower.Poll(held, 64 * 1024);
    while (follower.MoreToRead());
    // Whole mebibytes in the log: a log of 3.5 MiB gives 3, so from 3 to 8 places are accepted.
    const std::size_t mib = log.size() >> 20;
    EXPECT_GE(held.Source.PlaceCount(), mib);
    EXPECT_LE(held.Source.PlaceCount(), 2 * mib + 2);

    std::vector<std::int64_t> numbers(16'384);
    std::vector<float> columns(kChannelCount * numbers.size());
    std::array<float*, kChannelCount> into {};
    for (std::size_t c = 0; c < kChannelCount; ++c)
        into[c] = columns.data() + c * numbers.size();
    // 16,384 rows from row 40,000, so the last asked for is 56,383.
    ASSERT_TRUE(held.Source.Reread(40'000, std::span(numbers).first(16'384), into));
    EXPECT_EQ(numbers.front(), 40'000);
    EXPECT_EQ(numbers.back(), 56'383);
    // Row 56,383 sets channel 56,383 % 16 = 15, the last in the buffer; the test expects the log
    // to hold row / 7 rounded to four decimal places.
    EXPECT_FLOAT_EQ(into[56'383 % 16][16'383], static_cast<float>(std::round(56'383 / 7.0 * 1e4) / 1e4));
}

// A file whose rows are no longer the ones read gives no rows: the holder
// must not take what was written into its buffers.
TEST_F(LogRowsTest, AFileReplacedCutShortOrGoneIsNoLongerReadFrom)
{
    std::string log(LogHeader());
    ScanBuffer volts {};
    for (int row = 0; row < 300; ++row) {
        // Each row's first channel carries its own number, so rows from different places differ.
        volts[0] = row;
        log += LogRow(row, volts, ".");
    }
    struct Case {
        const char* Name;
        void (*Change)(const std::string& path, const std::string& log);
        bool EarlyRowsRead; // the rows before the change still read
        bool LastRowsRead;
    };
    const std::vector<Case> cases = {
        {"grown",
            [](const std::string& path, const std::string&) {
                ScanBuffer more {};
                // Row 300 is appended in a separator other than the rest of the log's.
                std::ofstream(path, std::ios::binary | std::ios::app) << LogRow(300, more, ",");
            },
            true, true},
        {"cut short",
            [](const std::string& path, const std::string& log) { std::filesystem::resize_file(path, log.size() / 2); },
            true, false},
        {"replaced",
            [](const std::string& path, const std::string& log) {
                // The same bytes in a new file: the source must still refuse, so it tells files
                // apart by more than their content.
                std::ofstream(path + ".new", std::ios::binary) << log;
                std::filesystem::rename(path + ".new", path);
            },
            false, false},
        {"removed", [](const std::string& path, const std::string&) { std::filesystem::remove(path); }, false, false},
    };
    for (const Case& change : cases) {
        Write(log, std::ios::trunc);
        HeldRows held;
        LogFollower follower(Log);
        follower.SetPlaces(&held.Source);
        follower.SetSpread({1, 1024 * 1024, 0});
        // Polls of 2000 bytes until the whole log is taken.
        do
            follower.Poll(held, 2000);
        while (follower.MoreToRead());
        ASSERT_EQ(held.Numbers.size(), 300u);
        change.Change(Log, log);
        std::vector<std::int64_t> numbers;
        std::vector<Volts> values;
        EXPECT_EQ(Reread(held.Source, 0, 10, numbers, values), change.EarlyRowsRead) << change.Name;
        EXPECT_EQ(Reread(held.Source, 250, 50, numbers, values), change.LastRowsRead)
            << change.Name << ": the last rows";
    }
}

TEST_F(LogRowsTest, NothingIsReadBeforeAnyPlaceOrOfAStaleRun)
{
    HeldRows held;
    std::vector<std::int64_t> numbers;
    std::vector<Volts> values;
    EXPECT_FALSE(Reread(held.Source, 0, 1, numbers, values)) << "nothing read yet";
    // Before any poll the source has no place to read from; asking for no rows succeeds anyway.
    EXPECT_TRUE(Reread(held.Source, 0, 0, numbers, values)) << "no rows asked for";

    // Rows read again across a header that began a new run are not the run's.
    ScanBuffer volts {};
    Write(std::string(LogHeader()) + LogRow(0, volts, ".") + LogRow(1, volts, "."), std::ios::trunc);
    LogFollower follower(Log);
    follower.SetPlaces(&held.Source);
    follower.Poll(held);
    ASSERT_EQ(held.Numbers.size(), 2u);
    // Appends a second header and row without polling, so the source still holds the first run's
    // places.
    Write(std::string(LogHeader()) + LogRow(0, volts, "."));
    // Rows 0 and 1 lie before the new header and still read; a stretch from row 1 of two rows
    // would reach past the header and is refused.
    EXPECT_TRUE(Reread(held.Source, 0, 2, numbers, values));
    EXPECT_FALSE(Reread(held.Source, 1, 2, numbers, values)) << "a row of the next run";
    // This poll meets the header and calls NewRun, which clears both the held rows and the places.
    follower.Poll(held);
    ASSERT_EQ(held.Numbers.size(), 1u);
    ASSERT_TRUE(Reread(held.Source, 0, 1, numbers, values)) << "the new run from the line after its header";
    EXPECT_EQ(numbers[0], 0);
}

// Rereads come from another thread than the one that reads on and keeps the
// places; run under the sanitizers, this shows the places shared soundly.
TEST_F(LogRowsTest, RowsAreReadAgainFromAnotherThreadWhileTheLogIsReadOn)
{
    struct Held final : LogReader::Sink {
        // Atomic because the reader thread reads the count while this thread's polls raise it.
        std::atomic<std::size_t> Count = 0;
        // Places one byte apart, so many are added while the reader thread consults them.
        LogRows Source {[this] { return RecordsTaken {Count.load()}; }, 1};
        void NewRun() override { }
        void Take(const LogSample&) override { Count.fetch_add(1); }
    } held;
    Write(LogHeader(), std::ios::trunc);
    LogFollower follower(Log);
    follower.SetPlaces(&held.Source);
    constexpr int kRows = 6000;
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        std::mt19937 random(3);
        std::vector<std::int64_t> numbers;
        std::vector<Volts> values;
        // Goes on until writing is done and at least 100 rereads have been made.
        while (!done.load() || reads.load() < 100) {
            const std::size_t count = held.Count.load();
            // Spins until the first row has been taken.
            if (count == 0)
                continue;
            // first lies in [0, count) and n in [1, min(count - first, 300)], so a stretch never
            // passes the rows taken when it was chosen.
            const std::size_t first = random() % count;
            const std::size_t n = 1 + random() % std::min<std::size_t>(count - first, 300);
            if (!Reread(held.Source, first, n, numbers, values))
                wrong.fetch_add(1);
            // Row r carries number r and r % 97 in channel 3; a refused read leaves the -1 fill,
            // so it also counts as wrong here.
            for (std::size_t i = 0; i < n; ++i)
                if (numbers[i] != static_cast<std::int64_t>(first + i)
                    || values[i][3] != static_cast<float>((first + i) % 97))
                    wrong.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    ScanBuffer volts {};
    // Fifty rows per write, with all that write's lines polled before the next, 120 writes in all.
    for (int row = 0; row < kRows;) {
        std::string more;
        for (const int end = row + 50; row < end; ++row) {
            volts[3] = row % 97;
            more += LogRow(row, volts, ".");
        }
        Write(more);
        follower.Poll(held, 1000);
        while (follower.MoreToRead())
            follower.Poll(held, 1000);
    }
    done = true;
    reader.join();
    EXPECT_EQ(held.Count.load(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " rereads";
}

// The times as the holder took them: a time whose row does not rise past the
// last one taken is skipped again.
TEST_F(LogRowsTest, TimesReadAgainAreTheTimesTaken)
{
    const auto at
        = [](int s) { return std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000 + s)); };
    std::string side(TimesHeader());
    for (int row = 0; row < 200; ++row) {
        // Only the first line of each row carries an elapsed time.
        side += TimesLine(row, at(row), std::chrono::seconds(row));
        // Refused, as their rows do not rise: many, so that a stretch read
        // again often begins just before one.
        if (row % 2 == 1)
            side += TimesLine(row, at(row));
        // Row 5 gets a line for row 2: lower than the last taken, so refused.
        if (row % 17 == 5)
            side += TimesLine(row - 3, at(row));
        // A line that is no time at all, counted as malformed rather than taken.
        if (row % 23 == 7)
            side += "12,not a time\r\n";
    }
    side += TimesHeader(); // a new run in the side file
    for (int row = 0; row < 150; ++row) {
        side += TimesLine(row, at(1000 + row));
        if (row % 31 == 30)
            side += TimesLine(row, at(1000 + row));
    }
    const std::string path = TimesFileName(Log);
    // Places close together, and as far apart as the viewer's.
    for (const std::uint64_t placeBytes : {std::uint64_t {1}, FilePlaces::kTimePlaceBytes}) {
        // Truncating to empty lets each spacing start from an empty side file.
        std::ofstream(path, std::ios::binary | std::ios::trunc);

        struct Held final : RecordSink<RowTime> {
            TimeColumns Kept;
            std::vector<RowTime> Taken;
            LogTimes Source;
            explicit Held(std::uint64_t placeBytes)
                : Source(
                    [this] {
                        // LastRow lets the source skip, when reading again, the same lines whose
                        // rows do not rise.
                        RecordsTaken taken {Taken.size()};
                        if (!Taken.empty())
                            taken.LastRow = Taken.back().RowNumber;
                        return taken;
                    },
                    placeBytes)
            {
            }
            void NewRun() override
            {
                Kept.Clear();
                Taken.clear();
                Source.Clear();
            }
            void Take(const RowTime& time) override
            {
                // Only times that Kept accepts go into Taken, so Taken is what a reread must give
                // back.
                if (Kept.Append(time))
                    Taken.push_back(time);
            }
        } held(placeBytes);
        TimesFollower follower(path);
        follower.SetPlaces(&held.Source);
        std::vector<RowTime> times;
        for (std::size_t done = 0, step = 0; done < side.size(); ++step) {
            // Steps of at most 3000 bytes, read in polls of 300 bytes below.
            const std::size_t grow = std::min<std::size_t>(side.size() - done, 1 + (step * 7919) % 3000);
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string_view(side).substr(done, grow);
            done += grow;
            do
                follower.Poll(held, 300);
            while (follower.MoreToRead());
            const std::size_t size = held.Taken.size();
            const auto expectRead = [&](std::size_t first, std::size_t count) {
                // Filled with -1 and no elapsed time, so an unwritten field shows as a mismatch.
                times.assign(count, RowTime {-1, -1, std::nullopt});
                ASSERT_TRUE(held.Source.Reread(first, times)) << "times " << first << " + " << count;
                for (std::size_t i = 0; i < count; ++i) {
                    const RowTime& want = held.Taken[first + i];
                    ASSERT_EQ(times[i].RowNumber, want.RowNumber) << "time " << first + i;
                    ASSERT_EQ(times[i].UtcMs, want.UtcMs) << "time " << first + i;
                    ASSERT_EQ(times[i].ElapsedUs, want.ElapsedUs) << "time " << first + i;
                }
            };
            // Stretches of many lengths from anywhere, then one after another.
            for (std::size_t first = 0; first < size && !HasFatalFailure(); first += 3)
                expectRead(first, std::min<std::size_t>(size - first, 1 + first % 50));
            for (std::size_t first = 0; first + 4 <= size && !HasFatalFailure(); first += 4)
                expectRead(first, 4);
            if (HasFatalFailure())
                return;
            times.assign(1, RowTime {});
            // The time one past the last taken must be refused.
            EXPECT_FALSE(held.Source.Reread(size, times));
        }
        // After the second header only the new run is held: 150 rows, with the repeats at rows
        // where row % 31 == 30 refused.
        EXPECT_EQ(held.Taken.size(), 150u) << "the new run's, its repeats refused";
    }
}

// A split run's parts, each numbering its rows from 0, as one run: a stretch
// read again goes on from one part into the next, numbered as the run.
TEST(LogRowsSplitTest, StretchesAcrossPartsReadAsTheRun)
{
    fixture::SplitFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write(0, 0, 40);
    folder.Write(1, 0, 25);
    folder.Begin(3); // a part missing before it
    folder.Write(3, 0, 30);
    folder.Write(4, 0, 12); // the last, still growing
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    ASSERT_TRUE(opening.Run) << opening.Error;
    SplitRun run(std::move(*opening.Run));

    HeldRows held;
    struct HeldTimes final : RecordSink<RowTime> {
        std::vector<RowTime> Taken;
        SplitRun* Run = nullptr;
        LogTimes Source {[this] {
                             // The callback asks the split run for the number offset of the part
                             // whose times are being read.
                             RecordsTaken taken {Taken.size(), Run->TimesNumberOffset()};
                             if (!Taken.empty())
                                 taken.LastRow = Taken.back().RowNumber;
                             return taken;
                         },
            1};
        void NewRun() override
        {
            Taken.clear();
            Source.Clear();
        }
        void Take(const RowTime& time) override
        {
            // Keeps a time only when its row rises past the last one kept.
            if (Taken.empty() || time.RowNumber > Taken.back().RowNumber)
                Taken.push_back(time);
        }
    } times;
    // Set before any poll calls the callback, which reads Run.
    times.Run = &run;
    // Read on each call, so the offset follows whichever part is being read.
    held.PartOffset = [&] { return run.RowsNumberOffset(); };
    run.SetPlaces(&held.Source, &times.Source);
    auto poll = [&] {
        // Rows and times are polled in turn until neither has more to read.
        do {
            run.PollRows(held);
            run.PollTimes(times);
        } while (run.MoreToRead());
    };
    auto check = [&](const std::string& where) {
        const std::size_t size = held.Numbers.size();
        std::vector<std::int64_t> numbers;
        std::vector<Volts> values;
        for (std::size_t first = 0; first < size; ++first) {
            for (const std::size_t count : {std::size_t {1}, std::size_t {30}, size - first}) {
                if (first + count > size)
                    continue;
                numbers.assign(count, -1);
                std::vector<float> column(count * kChannelCount);
                std::array<float*, kChannelCount> volts {};
                for (std::size_t c = 0; c < kChannelCount; ++c)
                    volts[c] = column.data() + c * count;
                ASSERT_TRUE(held.Source.Reread(first, numbers, volts)) << where << ": rows " << first << " + " << count;
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(numbers[i], held.Numbers[first + i]) << where << ": row " << first + i;
                    // Only the first channel is compared here.
                    ASSERT_EQ(volts[0][i], held.Values[first + i][0]) << where << ": row " << first + i;
                }
            }
        }
        const std::size_t timed = times.Taken.size();
        std::vector<RowTime> got;
        for (std::size_t first = 0; first < timed; ++first) {
            got.assign(std::min<std::size_t>(timed - first, 33), RowTime {});
            ASSERT_TRUE(times.Source.Reread(first, got)) << where << ": times from " << first;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].RowNumber, times.Taken[first + i].RowNumber) << where << ": time " << first + i;
                ASSERT_EQ(got[i].UtcMs, times.Taken[first + i].UtcMs) << where << ": time " << first + i;
            }
        }
    };
    poll();
    ASSERT_EQ(held.Numbers.size(), 40u + 25u + 30u + 12u);
    // Index 65 is the first row of part 3 (40 + 25 = 65); its number is 66, leaving out one for
    // the missing part 2.
    EXPECT_EQ(held.Numbers[65], 66) << "a number left out for the missing part";
    check("four parts");
    if (testing::Test::HasFatalFailure())
        return;

    folder.Write(4, 12, 20);
    // Part 4 grows to 32 rows and part 5 begins, which the run must take up as its next part.
    folder.Write(5, 0, 9); // the next part taken up
    poll();
    ASSERT_EQ(held.Numbers.size(), 40u + 25u + 30u + 32u + 9u);
    check("grown into a new part");
}

} // namespace
