// While a run logs, start again: from the same window, from a second window
// of the same process, and from a second process, many times over. The held
// log must refuse every one of them and keep every byte it had.
#include "tests/drills/DrillSupport.h"

#include "tests/support/ChildProcess.h"

#include "tests/support/FakeDriver.h"
#include "acquisition/LogFile.h"
#include "acquisition/RunControl.h"
#include "tests/support/TempFolder.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pellomir;

constexpr int kRepetitions = 25;

class SecondStartDrill : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetBoard();
        fake::Board().Repeat.Volts.fill(1.25);
        Run.Start(0, 1);
        for (int tick = 0; tick < 3; ++tick)
            Run.Tick(".");
    }
    void TearDown() override { fake::ResetBoard(); }

    std::string CannotCreatePrefix() const
    {
        return "Cannot create file \"" + (Folder.Path() / kLogFileName).string() + "\". ";
    }

    // Ticks the run on and checks it logged one more whole row.
    void ExpectRunGoesOn(const std::string& before)
    {
        const std::int32_t next = Run.Current().RowNum;
        Run.Tick(".");
        const std::string after = Folder.Read();
        ASSERT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(drills::CheckRow(std::string_view(after).substr(before.size()), next, nullptr, "."), "");
    }

    TempWorkingFolder Folder;
    drills::RecordingView View;
    RunControl Run {View};
};

TEST_F(SecondStartDrill, SameWindowKeepsLoggingIntoTheHeldFile)
{
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
        const std::string before = Folder.Read();
        const std::int32_t rowNum = Run.Current().RowNum;
        try {
            Run.Start(0, static_cast<std::ptrdiff_t>(repetition % 7));
            FAIL() << "a second start opened the held log";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(CannotCreatePrefix(), 0), 0u) << error.what();
        }
        ASSERT_EQ(Folder.Read(), before) << "repetition " << repetition;
        EXPECT_EQ(Run.Current().RowNum, rowNum);
        EXPECT_TRUE(Run.Current().Polling);
        ExpectRunGoesOn(before);
    }
}

TEST_F(SecondStartDrill, SecondWindowIsRefused)
{
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
        const std::string before = Folder.Read();
        drills::RecordingView otherView;
        RunControl other(otherView);
        EXPECT_THROW(other.Start(0, 1), FileError);
        EXPECT_FALSE(other.LogOpen());
        EXPECT_FALSE(other.Current().Polling);
        ASSERT_EQ(Folder.Read(), before) << "repetition " << repetition;
        ExpectRunGoesOn(before);
    }
}

TEST_F(SecondStartDrill, SecondProcessIsRefused)
{
    const std::string prefix = CannotCreatePrefix();
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
        const std::string before = Folder.Read();
        const std::string report = RunInChild([&prefix]() -> std::string {
            try {
                LogFile log = LogFile::OpenForRun();
                return "the second process opened the held log";
            } catch (const FileError& error) {
                if (std::string(error.what()).rfind(prefix, 0) != 0)
                    return std::string("unexpected message: ") + error.what();
            }
            return "";
        });
        ASSERT_EQ(report, "") << "repetition " << repetition;
        ASSERT_EQ(Folder.Read(), before) << "repetition " << repetition;
        ExpectRunGoesOn(before);
    }
}

// Once the run stops, the next start may replace the file: the refusals above
// came from the hold, not from the folder.
TEST_F(SecondStartDrill, StopReleasesTheLog)
{
    Run.Stop();
    drills::RecordingView otherView;
    RunControl other(otherView);
    other.Start(0, 1);
    EXPECT_EQ(Folder.Read(), std::string(LogHeader()));
    other.Stop();
}

} // namespace
