// A long log's end read ahead of the whole of it: the same rows and times as
// the whole read ends with, whatever the lines hold, and none where there is
// no regular file to read.
#include "viewer/TailPreview.h"

#include "viewer/RunData.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellomir;
using namespace pellomir::view;

namespace {

// Small enough that a few thousand rows are a long log, the end a few
// hundred of them, cut anywhere in a line.
constexpr TailSizes kSizes {64 * 1024, 20 * 1000 + 7, 9 * 1000 + 3, 64 * 1024};

std::string Row(int number, const std::string& separator = ".")
{
    ScanBuffer values {};
    for (std::size_t channel = 0; channel < values.size(); ++channel)
        values[channel] = std::sin(number * 0.01 + static_cast<double>(channel)) * 5;
    return LogRow(number, values, separator);
}

std::string TimeLine(int number)
{
    const std::chrono::system_clock::time_point start {std::chrono::milliseconds(1'767'261'600'000)};
    return TimesLine(number, start + std::chrono::milliseconds(100 * number), std::chrono::microseconds(100'000) * number);
}

class TailPreviewTest : public testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pellomir-tail-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        Log = (Folder / "Log.csv").string();
        Times = TimesFileName(Log);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    static void Write(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc)
    {
        std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
    }

    // The log and its side file read whole, as the viewer reads them.
    RunData ReadWhole() const
    {
        struct Into final : LogFollower::Sink {
            RunData& Data;
            explicit Into(RunData& data)
                : Data(data)
            {
            }
            void NewRun() override { Data.Clear(); }
            void Take(const LogSample& row) override { Data.Append(row); }
        };
        RunData whole;
        LogFollower log(Log);
        Into into(whole);
        log.Poll(into, 1u << 30);
        TimesFollower times(Times);
        whole.AppendTimes(times.Poll(1u << 30).Records);
        return whole;
    }

    std::filesystem::path Folder;
    std::string Log;
    std::string Times;
};

bool SameVolt(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(TailPreviewTest, HoldsTheRowsAndTimesTheWholeReadEndsWith)
{
    const auto rows = [](int count, const std::function<std::string(int)>& row) {
        std::string text(LogHeader());
        for (int number = 0; number < count; ++number)
            text += row(number);
        return text;
    };
    const auto times = [](int count) {
        std::string text(TimesHeader());
        for (int number = 0; number < count; ++number)
            text += TimeLine(number);
        return text;
    };
    const auto lf = [](std::string text) {
        std::erase(text, '\r');
        return text;
    };
    struct {
        const char* Name;
        std::string LogText, TimesText;
        std::size_t RunRows; // the last run's, where they all stand in the end read; 0 for many
    } const cases[] = {
        {"Points", rows(3000, [](int n) { return Row(n); }), times(3000), 0},
        {"Commas", rows(3000, [](int n) { return Row(n, ","); }), times(3000), 0},
        {"LineFeedsAlone", lf(rows(3000, [](int n) { return Row(n); })), lf(times(3000)), 0},
        {"MalformedLines",
            rows(3000, [](int n) { return n % 97 == 0 ? std::string("garbage, 1.0\r\n") + Row(n) : Row(n); }),
            times(3000), 0},
        // A line still being written at the end waits for the whole read.
        {"HalfALineAtTheEnd", rows(3000, [](int n) { return Row(n); }) + Row(3000).substr(0, 40), times(3000), 0},
        // The side file lags the log by some rows, and is cut in a line.
        {"TimesLag", rows(3000, [](int n) { return Row(n); }), times(2950) + TimeLine(2950).substr(0, 9), 0},
        {"NoTimes", rows(3000, [](int n) { return Row(n); }), "", 0},
        // A new run shortly before the end: only its rows are the run's.
        {"NewRunNearTheEnd",
            rows(3000, [](int n) { return Row(n); }) + rows(40, [](int n) { return Row(n, ","); }),
            times(3000) + times(40), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(Log, c.LogText);
        std::filesystem::remove(Times);
        if (!c.TimesText.empty())
            Write(Times, c.TimesText);
        const std::unique_ptr<TailPreview> preview = TailPreview::Read(Log, Times, kSizes);
        ASSERT_TRUE(preview);
        const RunData whole = ReadWhole();
        const RunData& end = preview->Rows();
        if (c.RunRows == 0)
            ASSERT_GT(end.Size(), 100u); // most of the rows in the end read
        else
            ASSERT_EQ(end.Size(), c.RunRows);
        ASSERT_LE(end.Size(), whole.Size());
        EXPECT_EQ(preview->LogBytes(), c.LogText.size());
        const std::size_t offset = whole.Size() - end.Size();
        for (std::size_t index = 0; index < end.Size(); ++index) {
            ASSERT_EQ(end.RowNumber(index), whole.RowNumber(offset + index)) << index;
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                ASSERT_TRUE(SameVolt(end.Value(channel, index), whole.Value(channel, offset + index)))
                    << index << ", " << channel;
            ASSERT_EQ(end.TimeAt(index), whole.TimeAt(offset + index)) << index;
            ASSERT_EQ(end.TimeMsAt(index, true), whole.TimeMsAt(offset + index, true)) << index;
        }
        // The side file was written with the log: its times are the run's.
        EXPECT_EQ(preview->TimesUsable(), !c.TimesText.empty());
    }
}

TEST_F(TailPreviewTest, TimesOfAnotherRunAreNotUsed)
{
    std::string log(LogHeader());
    for (int number = 0; number < 3000; ++number)
        log += Row(number);
    Write(Log, log);
    // A side file with rows far beyond the log's: an earlier, longer run's.
    std::string times(TimesHeader());
    for (int number = 0; number < 5000; ++number)
        times += TimeLine(number);
    Write(Times, times);
    const std::unique_ptr<TailPreview> preview = TailPreview::Read(Log, Times, kSizes);
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->TimesUsable());
}

TEST_F(TailPreviewTest, NoneForWhatNeedsNoneOrIsNoRegularFile)
{
    std::string shortLog(LogHeader());
    while (shortLog.size() <= kSizes.LeastLogBytes - 200)
        shortLog += Row(7);
    const std::string fifo = (Folder / "fifo.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string noRows = std::string(LogHeader()) + std::string(kSizes.LeastLogBytes + 100, 'x') + "\r\n";
    struct {
        const char* Name;
        std::string Path;
        std::string Text; // written to Path when given
    } const cases[] = {
        {"ShortLog", Log, shortLog},
        {"Missing", (Folder / "none.csv").string(), {}},
        {"Folder", Folder.string(), {}},
        {"Fifo", fifo, {}}, // with no writer: must not wait for one
        {"Device", "/dev/zero", {}},
        {"NoRowInItsEnd", Log, noRows},
        {"OneLongLine", Log, std::string(kSizes.LeastLogBytes + 100, '1')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Text.empty())
            Write(c.Path, c.Text);
        EXPECT_FALSE(TailPreview::Read(c.Path, TimesFileName(c.Path), kSizes));
    }
}

TEST_F(TailPreviewTest, KnowsTheLogIsNoLongerTheOneRead)
{
    std::string log(LogHeader());
    for (int number = 0; number < 3000; ++number)
        log += Row(number);
    struct {
        const char* Name;
        std::function<void(const std::string&)> Change;
        bool Still;
    } const cases[] = {
        {"Untouched", [](const std::string&) {}, true},
        {"Grown", [](const std::string& path) { Write(path, Row(3000), std::ios::app); }, true},
        {"CutShort", [](const std::string& path) { std::filesystem::resize_file(path, 1000); }, false},
        {"RewrittenInPlace",
            [&log](const std::string& path) {
                Write(path, std::string(LogHeader()) + std::string(log.size(), '9') + "\r\n");
            },
            false},
        {"Replaced",
            [&log](const std::string& path) {
                Write(path + ".new", log + Row(3000));
                std::filesystem::rename(path + ".new", path);
            },
            false},
        {"Removed", [](const std::string& path) { std::filesystem::remove(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(Log, log);
        const std::unique_ptr<TailPreview> preview = TailPreview::Read(Log, Times, kSizes);
        ASSERT_TRUE(preview);
        c.Change(Log);
        EXPECT_EQ(preview->StillOf(Log), c.Still);
    }
}

} // namespace
