/*
 * Drives LogFollower and TimesFollower against a real file in a fresh temporary folder. Between
 * calls to Poll, each test writes, appends, rewrites, renames or removes the log, then checks the
 * rows returned, whether the update is marked Restarted, and the follower's State. The fixture
 * makes one folder per test and deletes it whole in TearDown, so cases looped within one test
 * share the Log path and must clear it themselves. Rows come from RowText with every channel at
 * one value, so a row's first volt tells which run wrote it.
 */
#include "viewer/LogFollower.h"

#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellomir;
using namespace pellomir::view;
using State = LogFollower::State;

namespace {

class LogFollowerTest : public testing::Test {
public:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; a null
        // return stops the test before Folder or Log is set.
        char pattern[] = "/tmp/pellomir-view-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        Log = (Folder / "Log.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // The default mode truncates, so a Write without a mode starts the file over, while Append
    // passes std::ios::app. The temporary stream closes at the end of the statement, so the bytes
    // are on disk before the next Poll.
    void Write(const std::string& bytes, std::ios::openmode mode = std::ios::trunc) const
    {
        std::ofstream(Log, std::ios::binary | std::ios::out | mode) << bytes;
    }
    void Append(const std::string& bytes) const { Write(bytes, std::ios::app); }

    static std::string RowText(int number, double volts = 0.5)
    {
        ScanBuffer values {};
        values.fill(volts);
        return LogRow(number, values, ".");
    }

    std::filesystem::path Folder;
    std::string Log;
};

std::vector<std::int64_t> Numbers(const LogFollower::Update& update)
{
    std::vector<std::int64_t> numbers;
    for (const LogSample& row : update.Records)
        numbers.push_back(row.RowNumber);
    return numbers;
}

using Rows = std::vector<std::int64_t>;

TEST_F(LogFollowerTest, WaitsForTheFileThenReadsOnlyWhatWasAppended)
{
    LogFollower follower(Log);
    EXPECT_TRUE(follower.Poll().Records.empty());
    EXPECT_EQ(follower.CurrentState(), State::Waiting);

    Write(std::string(LogHeader()) + RowText(0));
    auto update = follower.Poll();
    EXPECT_EQ(follower.CurrentState(), State::Following);
    EXPECT_FALSE(update.Restarted) << "a first file is no restart";
    EXPECT_EQ(Numbers(update), Rows {0});

    EXPECT_TRUE(follower.Poll().Records.empty()) << "nothing new, nothing read";
    const std::string row1 = RowText(1);
    // The first 20 bytes of row 1 without its line end: a poll must hold the part line back rather
    // than return or count it.
    Append(row1.substr(0, 20));
    EXPECT_TRUE(follower.Poll().Records.empty()) << "half a row is waited for";
    Append(row1.substr(20) + RowText(2));
    update = follower.Poll();
    EXPECT_FALSE(update.Restarted);
    EXPECT_EQ(Numbers(update), (Rows {1, 2}));
    // Only whole lines count, header included: with single-digit numbers and one value, rows 0, 1
    // and 2 are each row1.size() bytes long.
    EXPECT_EQ(follower.BytesRead(), LogHeader().size() + 3 * row1.size());
}

TEST_F(LogFollowerTest, EveryKindOfNewFileStartsOver)
{
    struct Case {
        const char* Name;
        void (*Change)(const LogFollowerTest& test);
    };
    // Each case starts from a header and rows 0 and 1 at 0.5 volts, and its new run is written at
    // 2.0, so the first volt of the first record shows which run was read.
    const Case cases[] = {
        {"EmptiedAndRewrittenShorter",
            [](const LogFollowerTest& t) { t.Write(std::string(LogHeader()) + RowText(0, 2.0)); }},
        // Same length as before: only the bytes tell it is a new run.
        {"RewrittenToTheSameLength",
            [](const LogFollowerTest& t) { t.Write(std::string(LogHeader()) + RowText(0, 2.0) + RowText(1, 2.0)); }},
        {"RewrittenLonger",
            [](const LogFollowerTest& t) {
                t.Write(std::string(LogHeader()) + RowText(0, 2.0) + RowText(1, 2.0) + RowText(2, 2.0));
            }},
        {"NewRunAppended", [](const LogFollowerTest& t) { t.Append(std::string(LogHeader()) + RowText(0, 2.0)); }},
        {"ReplacedByRename",
            [](const LogFollowerTest& t) {
                const std::string other = (t.Folder / "other.csv").string();
                std::ofstream(other, std::ios::binary) << LogHeader() << RowText(0, 2.0);
                std::filesystem::rename(other, t.Log);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Truncating resets the file for each case, and a fresh follower reads its two rows before
        // the change.
        Write(std::string(LogHeader()) + RowText(0) + RowText(1));
        LogFollower follower(Log);
        ASSERT_EQ(follower.Poll().Records.size(), 2u);
        c.Change(*this);
        const auto update = follower.Poll();
        EXPECT_TRUE(update.Restarted);
        // Asserted so that front() is never taken from an empty update.
        ASSERT_FALSE(update.Records.empty());
        EXPECT_EQ(update.Records.front().RowNumber, 0);
        EXPECT_EQ(update.Records.front().Volts[0], 2.0) << "rows of the new run only";
    }
}

TEST_F(LogFollowerTest, RemovedFileIsNoticedAndWaitedFor)
{
    Write(std::string(LogHeader()) + RowText(0));
    LogFollower follower(Log);
    ASSERT_EQ(follower.Poll().Records.size(), 1u);
    std::filesystem::remove(Log);
    EXPECT_TRUE(follower.Poll().Records.empty());
    EXPECT_EQ(follower.CurrentState(), State::Removed);

    // The file written again after removal counts as a new run, not a continuation of the removed
    // one.
    Write(std::string(LogHeader()) + RowText(0, 3.0));
    const auto update = follower.Poll();
    EXPECT_EQ(follower.CurrentState(), State::Following);
    EXPECT_TRUE(update.Restarted);
    ASSERT_EQ(update.Records.size(), 1u);
    EXPECT_EQ(update.Records[0].Volts[0], 3.0);
}

// Nothing in the log's place may hang or crash the follower, and each is
// named for what it is, whatever an earlier call left in errno.
TEST_F(LogFollowerTest, WhatIsNoLogIsReportedNotRead)
{
    struct Kind {
        const char* Name;
        void (*Make)(const std::string& log);
        const char* Problem;
    };
    const Kind kinds[] = {
        {"Folder", [](const std::string& log) { std::filesystem::create_directory(log); }, "Is a directory"},
        // An open for reading would block without a writer.
        {"Fifo", [](const std::string& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, "Not a regular file"},
        {"Device", [](const std::string& log) { std::filesystem::create_symlink("/dev/null", log); },
            "Not a regular file"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        kind.Make(Log);
        LogFollower follower(Log);
        // The path exists in every kind, so a problem text built from a stale errno would show up
        // as the ENOENT message instead of the kind's own.
        errno = ENOENT;
        EXPECT_TRUE(follower.Poll().Records.empty());
        EXPECT_EQ(follower.CurrentState(), State::Unreadable);
        EXPECT_EQ(follower.Problem(), kind.Problem);
        // Removes the empty directory, the fifo or the symlink itself, so the next kind's Make
        // finds the path free.
        std::filesystem::remove(Log);
    }

    Write(std::string(LogHeader()) + RowText(0));
    // Mode 0 denies reading to any user but root.
    ASSERT_EQ(::chmod(Log.c_str(), 0), 0);
    LogFollower locked(Log);
    const std::size_t before = locked.Poll().Records.size();
    if (::geteuid() != 0) { // root reads it anyway
        EXPECT_EQ(locked.CurrentState(), State::Unreadable);
        EXPECT_FALSE(locked.Problem().empty());
        EXPECT_EQ(before, 0u);
    }
    ASSERT_EQ(::chmod(Log.c_str(), 0600), 0);
    // Holds in both cases: root read the row on the first poll, anyone else reads it now that the
    // mode is back, and either way the row is read exactly once.
    EXPECT_EQ(before + locked.Poll().Records.size(), 1u) << "readable again, read once";
    EXPECT_EQ(locked.CurrentState(), State::Following);
}

TEST_F(LogFollowerTest, LongFileIsReadASliceAtATime)
{
    std::string log(LogHeader());
    for (int number = 0; number < 1000; ++number)
        log += RowText(number);
    Write(log);
    LogFollower follower(Log);
    std::size_t rows = 0;
    int polls = 0;
    do {
        // Each poll reads at most 10,000 bytes, so a thousand rows take more than ten polls; the
        // cap of 1000 polls ends the loop even if MoreToRead never turns false.
        rows += follower.Poll(10'000).Records.size();
        ++polls;
    } while (follower.MoreToRead() && polls < 1000);
    EXPECT_EQ(rows, 1000u);
    EXPECT_GT(polls, 10);
    EXPECT_EQ(follower.MalformedLines(), 0u);
}

// The window refuses a second start on a log that someone holds locked; a
// follower must never count as such a holder.
TEST_F(LogFollowerTest, RunStartsOnTheFileWhileItIsFollowed)
{
    Write(std::string(LogHeader()) + RowText(0) + RowText(1) + RowText(2));
    LogFollower follower(Log);
    ASSERT_EQ(follower.Poll().Records.size(), 3u);

    // The test expects the follower's next poll to see the file opened for a run as a new run
    // holding only the rows appended since.
    LogFile run = LogFile::OpenForRun(Log);
    run.Append(RowText(0, 4.0));
    auto update = follower.Poll();
    EXPECT_TRUE(update.Restarted);
    EXPECT_EQ(Numbers(update), Rows {0});

    run.Append(RowText(1, 4.0));
    update = follower.Poll();
    EXPECT_FALSE(update.Restarted);
    EXPECT_EQ(Numbers(update), Rows {1});
    // The run's appends must keep working while the follower has the same file open.
    EXPECT_NO_THROW(run.Append(RowText(2, 4.0)));
}

// The side file of row times is followed as the log is: what was appended,
// and a logger's new run (the file emptied, its header again) starts over.
TEST_F(LogFollowerTest, TimesBesideTheLogAreFollowedTheSameWay)
{
    // TimesFollower is given this path directly; the name is only the test's own.
    const std::string times = Log + ".times";
    auto writeTimes = [&](const std::string& bytes, std::ios::openmode mode) {
        std::ofstream(times, std::ios::binary | std::ios::out | mode) << bytes;
    };
    TimesFollower follower(times);
    EXPECT_TRUE(follower.Poll().Records.empty());
    EXPECT_EQ(follower.CurrentState(), State::Waiting);
    // Before the file exists ModifiedNs is 0; after the first read it must be set.
    EXPECT_EQ(follower.ModifiedNs(), 0);

    // The second time line ends mid-value, so only row 0 is returned; the rest, appended below,
    // completes row 1.
    writeTimes("\"Row#\",\"UTC\"\r\n0,2026-01-01T00:00:00.000Z\r\n1,2026-01-01T00:00:00.1", std::ios::trunc);
    auto update = follower.Poll();
    EXPECT_FALSE(update.Restarted);
    ASSERT_EQ(update.Records.size(), 1u);
    EXPECT_NE(follower.ModifiedNs(), 0);
    writeTimes("00Z\r\n", std::ios::app);
    update = follower.Poll();
    ASSERT_EQ(update.Records.size(), 1u);
    EXPECT_EQ(update.Records[0].RowNumber, 1);

    // Emptying the file down to its header alone is a restart that brings no records.
    writeTimes("\"Row#\",\"UTC\"\r\n", std::ios::trunc);
    update = follower.Poll();
    EXPECT_TRUE(update.Restarted);
    EXPECT_TRUE(update.Records.empty());
    // The line "broken" is counted by MalformedLines and not returned.
    writeTimes("0,2026-01-02T00:00:00.000Z\r\nbroken\r\n", std::ios::app);
    update = follower.Poll();
    ASSERT_EQ(update.Records.size(), 1u);
    EXPECT_EQ(follower.MalformedLines(), 1u);

    std::filesystem::remove(times);
    EXPECT_TRUE(follower.Poll().Records.empty());
    EXPECT_EQ(follower.CurrentState(), State::Removed);
}

} // namespace
